/*
 * Spells argument kinds as text and looks up fields, operations and classes by name, each with a
 * linear scan that yields the first match or null.
 */
#include "engine/core/Reflection.h"

#include <algorithm>

namespace engine {

std::string_view ArgName(OpDesc::Arg arg) {
    switch (arg) {
    case OpDesc::Arg::None:
        return "none";
    case OpDesc::Arg::Int:
        return "int";
    case OpDesc::Arg::Float:
        return "float";
    case OpDesc::Arg::Bool:
        return "bool";
    case OpDesc::Arg::String:
        return "string";
    }
    return "none";
}

std::string ArgNames(const std::vector<OpDesc::Arg>& args) {
    if (args.empty()) return "none";
    std::string out;
    for (OpDesc::Arg a : args)
        out += (out.empty() ? "" : ", ") + std::string(ArgName(a));
    return out;
}

// The pointer leads into `fields`, so adding to that vector later can leave it dangling.
const FieldDesc* ClassInfo::FindField(std::string_view fieldName) const {
    for (const FieldDesc& f : fields) {
        if (f.name == fieldName) return &f;
    }
    return nullptr;
}

const OpDesc* ClassInfo::FindOp(std::string_view opName) const {
    for (const OpDesc& op : ops) {
        if (op.name == opName) return &op;
    }
    return nullptr;
}

const ClassInfo* Registry::Find(std::string_view name) const {
    for (const ClassInfo* info : m_classes) {
        if (info->name == name) return info;
    }
    return nullptr;
}

// Duplicates are judged by address, not name: a class added again keeps its one entry, while two
// classes sharing a name both stay and Find returns the earlier.
void Registry::Insert(const ClassInfo& info) {
    if (std::find(m_classes.begin(), m_classes.end(), &info) == m_classes.end()) m_classes.push_back(&info);
}

} // namespace engine
