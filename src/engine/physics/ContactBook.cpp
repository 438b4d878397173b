/*
 * Tracks which fixture pairs touch and turns changes into component hooks in a repeatable order.
 * Begin and End update pair slots, found through a hash table, and queue events; Deliver later
 * sorts and sends these, adds the Stay hooks, then drains whatever the hooks caused. Hooks may
 * change the book or unload the scene, so delivery works on copies, looks pairs up again and stops
 * once m_epoch has moved on. Contacts that end in a migration wait as orphans until Begin takes
 * them back or ResolveOrphans ends them.
 */
#include "engine/physics/ContactBook.h"

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/physics/Physics.h"

#include <algorithm>
#include <box2d/box2d.h>

namespace engine::detail {

namespace {

PhysicsFixture* Of(b2Fixture* f) {
    // Box2D keeps our record in its integer user data.
    const std::uintptr_t record = f->GetUserData().pointer;
    return reinterpret_cast<PhysicsFixture*>(record); // NOLINT(performance-no-int-to-ptr)
}

} // namespace

ContactBook::ContactBook(World& world) : m_world(world) {
    m_pairs.reserve(256);
    // The bucket count must be a power of two, because `size - 1` serves as the index mask.
    // Doubling in Grow keeps it so.
    m_buckets.resize(512);
    m_sorted.reserve(256);
    m_events.reserve(256);
    m_batch.reserve(256);
    m_stays.reserve(256);
}

std::size_t ContactBook::BucketOf(std::uint64_t loId, std::uint64_t hiId) const {
    std::uint64_t h =
        loId * 0x9E3779B97F4A7C15ull ^ (hiId + 0x632BE59BD9B4E019ull + (loId << 6) + (loId >> 2));
    // The mask keeps only low bits, so higher bits are folded into them first.
    h ^= h >> 29;
    return static_cast<std::size_t>(h) & (m_buckets.size() - 1);
}

std::uint32_t ContactBook::Find(std::uint64_t loId, std::uint64_t hiId) const {
    // The probe ends at an empty bucket, and Add's load limit ensures there is one. A loId of 0
    // marks a bucket empty and a result of 0 means no pair, so neither may belong to a real pair.
    for (std::size_t i = BucketOf(loId, hiId);; i = (i + 1) & (m_buckets.size() - 1)) {
        const Bucket& b = m_buckets[i];
        if (b.loId == 0) return 0;
        if (b.loId == loId && b.hiId == hiId) return b.pair;
    }
}

void ContactBook::Grow() {
    std::vector<Bucket> old(m_buckets.size() * 2);
    // After the swap BucketOf works with the doubled size, so each old entry has to be placed
    // anew.
    old.swap(m_buckets);
    for (const Bucket& b : old) {
        if (b.loId == 0) continue;
        std::size_t i = BucketOf(b.loId, b.hiId);
        while (m_buckets[i].loId != 0)
            i = (i + 1) & (m_buckets.size() - 1);
        m_buckets[i] = b;
    }
}

std::uint32_t ContactBook::Add(const Pair& pair) {
    // Keeps the table at most half full: with 512 buckets the 257th pair makes 514 and triggers
    // the growth.
    if ((m_live + 1) * 2 > m_buckets.size()) Grow();
    std::uint32_t index;
    if (m_freeHead != 0) {
        index = m_freeHead;
        // The link must be read before the new pair overwrites the slot.
        m_freeHead = m_pairs[index].nextFree;
        m_pairs[index] = pair;
    } else {
        index = static_cast<std::uint32_t>(m_pairs.size());
        m_pairs.push_back(pair);
    }
    m_pairs[index].inUse = true;
    const std::uint64_t loId = pair.lo.fixture->id;
    const std::uint64_t hiId = pair.hi.fixture->id;
    std::size_t i = BucketOf(loId, hiId);
    while (m_buckets[i].loId != 0)
        i = (i + 1) & (m_buckets.size() - 1);
    m_buckets[i] = {loId, hiId, index};
    ++m_live;
    m_sortedStale = true;
    return index;
}

void ContactBook::Remove(std::uint32_t index) {
    Pair& p = m_pairs[index];
    const std::size_t mask = m_buckets.size() - 1;
    std::size_t i = BucketOf(p.lo.fixture->id, p.hi.fixture->id);
    // The pair must be in the table, as this search does not stop at an empty bucket.
    while (m_buckets[i].pair != index || m_buckets[i].loId == 0)
        i = (i + 1) & mask;
    // Linear probing without tombstones: pull later entries of the run back into the hole.
    for (std::size_t j = (i + 1) & mask; m_buckets[j].loId != 0; j = (j + 1) & mask) {
        const std::size_t home = BucketOf(m_buckets[j].loId, m_buckets[j].hiId);
        // An entry may move only if the hole is not before its home. With the hole at 5 and an
        // entry at 7, home 4 gives 3 >= 2 and it moves; home 6 gives 1 >= 2 and it stays, since a
        // lookup starting at 6 would miss it at 5. The mask makes the distances hold across the
        // table's end.
        if (((j - home) & mask) >= ((j - i) & mask)) {
            m_buckets[i] = m_buckets[j];
            i = j;
        }
    }
    m_buckets[i] = Bucket{};
    // Resetting the slot clears inUse, which is how indexes still listed in m_orphaned or m_stays
    // are recognised as stale.
    p = Pair{};
    p.nextFree = m_freeHead;
    m_freeHead = index;
    --m_live;
    m_sortedStale = true;
}

void ContactBook::SortIfChanged() {
    if (!m_sortedStale) return;
    m_sortedStale = false;
    m_sorted.clear();
    for (std::uint32_t i = 1; i < m_pairs.size(); ++i)
        if (m_pairs[i].inUse) m_sorted.push_back(i);
    // Ordering by body and then fixture id keeps the Stay order independent of slot reuse and hash
    // layout.
    std::sort(m_sorted.begin(), m_sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
        const Pair& x = m_pairs[a];
        const Pair& y = m_pairs[b];
        if (x.lo.bodyOrder != y.lo.bodyOrder) return x.lo.bodyOrder < y.lo.bodyOrder;
        if (x.lo.fixture->id != y.lo.fixture->id) return x.lo.fixture->id < y.lo.fixture->id;
        if (x.hi.bodyOrder != y.hi.bodyOrder) return x.hi.bodyOrder < y.hi.bodyOrder;
        return x.hi.fixture->id < y.hi.fixture->id;
    });
}

void ContactBook::Begin(b2Contact* contact, PairSide lo, PairSide hi, bool trigger) {
    // A known pair is not announced again, so a migrated contact keeps its entered state and hears
    // no Exit and Enter in between.
    if (std::uint32_t found = Find(lo.fixture->id, hi.fixture->id)) {
        if (!m_pairs[found].contact) m_pairs[found].contact = contact; // found again after a migration
        return;
    }
    Pair pair;
    pair.lo = lo;
    pair.hi = hi;
    pair.contact = contact;
    pair.trigger = trigger;
    const std::uint32_t index = Add(pair);
    m_events.push_back(MakeEvent(Kind::Begin, m_pairs[index]));
}

void ContactBook::End(b2Contact* contact, std::uint64_t loId, std::uint64_t hiId, bool migrating) {
    const std::uint32_t index = Find(loId, hiId);
    // An End for a contact the pair does not hold is ignored, so an old contact cannot remove a
    // pair that has since been given a new one.
    if (index == 0 || m_pairs[index].contact != contact) return;
    if (migrating) {
        m_pairs[index].contact = nullptr;
        m_orphaned.push_back(index);
        return;
    }
    // A pair whose Enter never went out ends without a word; so do pairs that leave with their scene, whose
    // events would name a destroyed side and be dropped.
    if (m_pairs[index].entered && !m_unloading) m_events.push_back(MakeEvent(Kind::End, m_pairs[index]));
    Remove(index);
}

void ContactBook::ResolveOrphans() {
    for (std::uint32_t index : m_orphaned) {
        Pair& p = m_pairs[index];
        // A freed slot is not in use and a reused one that is touching has a contact, so outdated
        // indexes are harmless here.
        if (!p.inUse || p.contact) continue; // taken back, or gone with its shape
        if (p.entered) m_events.push_back(MakeEvent(Kind::End, p));
        Remove(index);
    }
    m_orphaned.clear();
}

// Must run while the fixture's record still exists, because MakeEvent and Remove read ids and
// colliders through it. The indexes stay in m_orphaned, where ResolveOrphans skips them.
void ContactBook::ForgetOrphansOf(const PhysicsFixture& fixture) {
    for (std::uint32_t index : m_orphaned) {
        Pair& p = m_pairs[index];
        if (!p.inUse || p.contact || (p.lo.fixture != &fixture && p.hi.fixture != &fixture)) continue;
        if (p.entered && !m_unloading) m_events.push_back(MakeEvent(Kind::End, p));
        Remove(index);
    }
}

void ContactBook::ForgetAll() {
    // Slots stay allocated: a delivery that was interrupted may still look a slot up.
    m_freeHead = 0;
    // Going downwards makes the free list hand out low slots first: with slots 1 to 3 the head
    // ends at 1, followed by 2 and 3. Slot 0 is left out because 0 ends the list.
    for (auto i = static_cast<std::uint32_t>(m_pairs.size()); i-- > 1;) {
        m_pairs[i] = Pair{};
        m_pairs[i].nextFree = m_freeHead;
        m_freeHead = i;
    }
    std::fill(m_buckets.begin(), m_buckets.end(), Bucket{});
    m_live = 0;
    m_sortedStale = true;
    m_orphaned.clear();
}

void ContactBook::Locate(const Pair& p, Vec3& point, Vec3& normal) {
    // Without contact points the caller's values stay as they are. For triggers Send puts in the
    // other object's position instead.
    if (p.trigger || p.contact->GetManifold()->pointCount <= 0) return;
    b2WorldManifold wm;
    p.contact->GetWorldManifold(&wm);
    const int n = p.contact->GetManifold()->pointCount;
    b2Vec2 sum{0, 0};
    for (int i = 0; i < n; ++i)
        sum += wm.points[i];
    // The contact point is the mean of the manifold's points: (1, 0) and (3, 0) give (2, 0).
    // Box2D's y becomes the world's z, and Send supplies the height.
    sum *= 1.0f / static_cast<float>(n);
    point = {sum.x, 0, sum.y};
    // Box2D's normal points from fixture A to fixture B.
    const bool loIsA = Of(p.contact->GetFixtureA()) == p.lo.fixture;
    // Stored pointing from lo to hi. The senders negate it for lo, so each receiver gets a normal
    // pointing from the other object towards itself.
    b2Vec2 n2 = loIsA ? wm.normal : -wm.normal;
    normal = {n2.x, 0, n2.y};
}

ContactBook::Event ContactBook::MakeEvent(Kind kind, const Pair& p) const {
    Event e;
    e.kind = kind;
    e.trigger = p.trigger;
    e.lo = {Ref<Collider>(p.lo.fixture->collider), p.lo.fixture->id};
    e.hi = {Ref<Collider>(p.hi.fixture->collider), p.hi.fixture->id};
    e.loOrder = p.lo.bodyOrder;
    e.hiOrder = p.hi.bodyOrder;
    // An ended pair may have lost its contact already, so an End event keeps the default point and
    // normal.
    if (kind != Kind::End) Locate(p, e.point, e.normal);
    return e;
}

bool ContactBook::Alive(const Side& side) {
    Collider* c = side.collider.get();
    // A collider can outlive its fixture and get another one, so the id is compared too; an event
    // about the earlier shape must not count for the new one.
    return c && c->m_fixture && c->m_fixture->id == side.fixtureId;
}

// Calls one hook on every enabled component of the receiver's object; false once the scene went away.
bool ContactBook::Send(Collider& receiver, Collider& otherCollider, Kind kind, bool trigger, Vec3 point,
                       Vec3 normal, std::uint64_t startEpoch) {
    GameObject& self = receiver.gameObject();
    GameObject& other = otherCollider.gameObject();
    if (trigger) {
        point = other.Position();
        normal = {};
    }
    point.y = self.Position().y;
    using Hook = void (Component::*)(const Contact&);
    // The columns follow Kind's values, End 0, Begin 1, Stay 2. The hook bits and the event sort
    // rely on the same numbering.
    static constexpr Hook kHooks[2][3] = {
        {&Component::OnCollisionExit, &Component::OnCollisionEnter, &Component::OnCollisionStay},
        {&Component::OnTriggerExit, &Component::OnTriggerEnter, &Component::OnTriggerStay}};
    const Hook hook = kHooks[trigger ? 1 : 0][static_cast<int>(kind)];
    // Collision hooks use bits 0 to 2 and trigger hooks bits 3 to 5, so a trigger Begin is 1 << 4,
    // or 16.
    const unsigned bit = 1u << ((trigger ? 3 : 0) + static_cast<int>(kind));
    // Index loop: a callback may add components to the object.
    for (std::size_t i = 0; i < self.Components().size(); ++i) {
        Component* c = self.Components()[i].get();
        if (!(c->Class().contactHooks & bit) || !c->IsActiveAndEnabled()) continue;
        const Contact contact{other, other.Tag(), point, normal};
        (c->*hook)(contact);
        // A hook may have unloaded the scene, so this is checked before `self` is touched again.
        if (m_epoch != startEpoch) return false;
    }
    return true;
}

void ContactBook::DeliverEvent(const Event& e, std::uint64_t startEpoch) {
    Collider* lo = e.lo.collider.get();
    Collider* hi = e.hi.collider.get();
    if (!lo || !hi) return; // a destroyed side leaves nothing to name
    switch (e.kind) {
    case Kind::Begin: {
        if (!Alive(e.lo) || !Alive(e.hi)) return;
        const std::uint32_t pair = Find(e.lo.fixtureId, e.hi.fixtureId);
        // A pair that ended before delivery gets no Enter, and one already entered gets no second.
        if (pair == 0 || m_pairs[pair].entered) return;
        // Set before the hooks run: if one of them ends the contact, End sees the flag and queues
        // the matching Exit.
        m_pairs[pair].entered = true;
        if (!Send(*lo, *hi, e.kind, e.trigger, e.point, -e.normal, startEpoch)) return;
        // The first side's hooks may have destroyed or disabled the second, so it is tested again.
        if (Alive(e.hi) && hi->IsActiveAndEnabled())
            Send(*hi, *lo, e.kind, e.trigger, e.point, e.normal, startEpoch);
        return;
    }
    case Kind::End:
        // Only the side still active hears that the contact ended.
        if (lo->IsActiveAndEnabled() && !Send(*lo, *hi, e.kind, e.trigger, e.point, -e.normal, startEpoch))
            return;
        if (hi->IsActiveAndEnabled()) Send(*hi, *lo, e.kind, e.trigger, e.point, e.normal, startEpoch);
        return;
    case Kind::Stay: // never queued: DeliverStay hands them out
        return;
    }
}

void ContactBook::DeliverStay(const Stay& stay, std::uint64_t startEpoch) {
    // A pair still in use has both its shapes, and so both colliders, alive.
    if (!m_pairs[stay.pair].inUse) return;
    Collider& lo = *m_pairs[stay.pair].lo.fixture->collider;
    Collider& hi = *m_pairs[stay.pair].hi.fixture->collider;
    const bool trigger = m_pairs[stay.pair].trigger;
    if (!Send(lo, hi, Kind::Stay, trigger, stay.point, -stay.normal, startEpoch)) return;
    // Indexed afresh instead of through a kept reference, since a hook may have removed the pair
    // or made m_pairs grow.
    if (m_pairs[stay.pair].inUse) Send(hi, lo, Kind::Stay, trigger, stay.point, stay.normal, startEpoch);
}

void ContactBook::DrainEvents(std::uint64_t startEpoch) {
    while (!m_events.empty() && m_epoch == startEpoch) {
        // The swap leaves m_events free for what the hooks queue; those events are sorted and sent
        // in the next round.
        m_batch.swap(m_events);
        m_events.clear();
        std::sort(m_batch.begin(), m_batch.end(), [](const Event& a, const Event& b) {
            if (a.kind != b.kind) return a.kind < b.kind; // ends before begins
            if (a.loOrder != b.loOrder) return a.loOrder < b.loOrder;
            if (a.hiOrder != b.hiOrder) return a.hiOrder < b.hiOrder;
            if (a.lo.fixtureId != b.lo.fixtureId) return a.lo.fixtureId < b.lo.fixtureId;
            return a.hi.fixtureId < b.hi.fixtureId;
        });
        for (std::size_t i = 0; i < m_batch.size() && m_epoch == startEpoch; ++i)
            DeliverEvent(m_batch[i], startEpoch);
        m_batch.clear();
    }
}

void ContactBook::Deliver(bool withStay) {
    // A hook that leads back here returns at once, and the outer call delivers the events it
    // queued.
    if (m_delivering) return;
    m_delivering = true;
    const std::uint64_t startEpoch = m_epoch;
    DrainEvents(startEpoch);
    if (withStay && m_epoch == startEpoch) {
        m_stays.clear();
        SortIfChanged();
        // Pairs are copied out before any Stay hook runs, because hooks may change the slots being
        // walked.
        for (std::uint32_t index : m_sorted) {
            const Pair& p = m_pairs[index];
            if (!p.entered || !p.contact) continue;
            Stay& stay = m_stays.emplace_back();
            stay.pair = index;
            Locate(p, stay.point, stay.normal);
        }
        for (std::size_t i = 0; i < m_stays.size() && m_epoch == startEpoch; ++i)
            DeliverStay(m_stays[i], startEpoch);
        m_stays.clear();
        // Contacts begun or ended by the Stay hooks are reported in this same call.
        DrainEvents(startEpoch);
    }
    if (m_epoch != startEpoch) m_batch.clear();
    m_delivering = false;
}

void ContactBook::SceneUnloading() {
    m_unloading = true;
    // The new epoch makes a delivery in progress stop at its next check.
    ++m_epoch;
    m_events.clear();
    m_stays.clear();
    // During a delivery DeliverEvent still holds a reference into the batch, so Deliver clears it
    // on the way out.
    if (!m_delivering) m_batch.clear();
}

void ContactBook::SceneLoaded() {
    m_unloading = false;
}

} // namespace engine::detail
