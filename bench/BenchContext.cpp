// Linked into every benchmark. Debian builds libbenchmark without NDEBUG, so the context the library prints
// says "Library was built as DEBUG": that is the harness's own build. This replaces the line with how the
// code measured here was built, which is what the figures depend on.

#include <iostream>
#include <streambuf>
#include <string>

namespace {

class ContextFilter final : public std::streambuf {
public:
    explicit ContextFilter(std::streambuf* out) : m_out(out) {}
    ~ContextFilter() override { Forward(); }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        m_line.push_back(traits_type::to_char_type(c));
        if (c == '\n') Forward();
        return c;
    }
    int sync() override { return m_out->pubsync(); }

private:
    void Forward() {
        if (m_line.find("Library was built as DEBUG") != std::string::npos) {
#ifdef NDEBUG
            m_line = "Busline code built as release (NDEBUG)\n";
#else
            m_line = "***WARNING*** Busline code built without NDEBUG: build the release preset for real "
                     "figures\n";
#endif
        }
        m_out->sputn(m_line.data(), static_cast<std::streamsize>(m_line.size()));
        m_line.clear();
    }

    std::streambuf* m_out;
    std::string m_line;
};

// Whole lines only reach stderr, so the library's line is seen entire before it is passed on.
struct InstallFilter {
    InstallFilter() : filter(std::cerr.rdbuf()), previous(std::cerr.rdbuf(&filter)) {}
    ~InstallFilter() {
        std::cerr.flush();
        std::cerr.rdbuf(previous);
    }
    ContextFilter filter;
    std::streambuf* previous;
} installed;

} // namespace
