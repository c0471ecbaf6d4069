/*
 * Simulates the automation host's suites (descriptors, references, lists, the descriptor registry,
 * ZStrings and action control), so plug-in code can run against a scripted layer stack. Every
 * suite function is a static of Impl and reaches the one active host through a file-level pointer.
 * The newest FakeAutomationHost sets that pointer and its destructor restores the previous one.
 * Each object handed out as a handle is recorded in a live set, and every call checks its handle
 * there first, so a freed or unknown handle gets kSPBadParameterError instead of being used. Play
 * records each event with a summary, applies its layer, selection or filter effect, copies the
 * current layer back to an attached document and then tells the notifiers.
 */
#include "platform/fakehost/FakeAutomationHost.h"

#include "platform/fakehost/DescriptorAccess.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

namespace lumi::fakehost {

namespace {

// The host every Impl function works on. H() dereferences it without a check, so suites may only
// be called while a host exists.
FakeAutomationHost* s_active = nullptr;

// Packs a four-letter literal such as "Lyr " into its code with LUMI_FOURCC. The array size
// demands exactly four characters plus the terminator.
constexpr uint32_t C(const char (&c)[5]) { return LUMI_FOURCC(c[0], c[1], c[2], c[3]); }
// Returned when a reference names something this host lacks, such as a missing background or a
// layer index out of range.
constexpr SPErr kNoSuchObject = -1715;

struct Desc;
struct Ref;
struct List;

// One step of a reference. Only the fields for its kind are set; the rest stay 0.
struct RefPart {
    enum Kind { Class, Index, Property, Enumerated } kind = Class;
    uint32_t cls = 0, key = 0, index = 0, enumType = 0, enumValue = 0;
};
struct Ref {
    // Get reads parts[0] as the target and parts[1], when present, as the target's owner.
    std::vector<RefPart> parts; // innermost first, as put
};
// One typed entry: type says which field holds the value, and Put resets all the fields, so a key
// given a new type keeps nothing of its old value.
struct Value {
    uint32_t type = 0;
    int32_t integer = 0;
    double number = 0.0;
    bool boolean = false;
    std::u16string text;
    uint32_t cls = 0, enumType = 0, enumValue = 0, unit = 0;
    // Copying a Value copies these pointers, so a copied Desc shares its nested objects,
    // references and lists with the original.
    std::shared_ptr<Desc> object;
    std::shared_ptr<Ref> reference;
    std::shared_ptr<List> list;
};
struct Desc {
    // Entries keep their insertion order, which GetKey's index follows; lookups are linear.
    std::vector<std::pair<uint32_t, Value>> entries;
    Value* Find(uint32_t key)
    {
        for (auto& e : entries)
            if (e.first == key)
                return &e.second;
        return nullptr;
    }
    // Replacing a key keeps its place in the order, and a new key goes at the end.
    Value& Put(uint32_t key, uint32_t type)
    {
        Value* v = Find(key);
        if (!v) {
            // The reference returned stays valid only until the next insertion into this vector.
            entries.emplace_back(key, Value{});
            v = &entries.back().second;
        }
        *v = Value{};
        v->type = type;
        return *v;
    }
};
struct List {
    std::vector<Value> items;
};
// Reference-counted: it is created with one reference and deleted by the ZRelease that brings the
// count to 0.
struct ZStr {
    std::u16string units;
    int references = 1;
};

// Addresses of every Desc, Ref, List and ZStr handed out and not yet freed. LiveObjects counts
// them, so a test can find handles left unfreed.
std::set<void*> s_live;

template <class T>
T* Track(T* object)
{
    // Returns the object itself, so allocation and registration fit in one expression.
    s_live.insert(object);
    return object;
}
template <class T>
bool Live(T* object)
{
    // Null is never live.
    return object && s_live.count(object);
}
// Handle converters: each gives null for a handle that is not in the live set, and callers turn
// that null into kSPBadParameterError.
Desc* D(PIActionDescriptor d) { return Live(reinterpret_cast<Desc*>(d)) ? reinterpret_cast<Desc*>(d) : nullptr; }
Ref* R(PIActionReference r) { return Live(reinterpret_cast<Ref*>(r)) ? reinterpret_cast<Ref*>(r) : nullptr; }
List* L(PIActionList l) { return Live(reinterpret_cast<List*>(l)) ? reinterpret_cast<List*>(l) : nullptr; }
ZStr* Z(ASZString z) { return Live(reinterpret_cast<ZStr*>(z)) ? reinterpret_cast<ZStr*>(z) : nullptr; }
// Registers d and hands it out as a handle, which the receiver must free.
PIActionDescriptor Out(Desc* d) { return reinterpret_cast<PIActionDescriptor>(Track(d)); }

// Flattens a descriptor into HostDescriptor form, which keeps only the key, the type and the
// integer, number, boolean and text fields. Class, enum, unit and nested objects, references and
// lists are dropped.
HostDescriptor Scalars(const Desc* d)
{
    HostDescriptor out;
    if (!d)
        return out;
    for (const auto& [key, v] : d->entries) {
        DescriptorEntry e;
        e.key = key;
        e.type = v.type;
        e.integer = v.integer;
        e.number = v.number;
        e.boolean = v.boolean;
        e.text = v.text;
        out.push_back(e);
    }
    return out;
}

// Rebuilds a descriptor from scalar entries. A repeated key keeps the position of its first
// occurrence and the value of its last.
Desc FromHost(const HostDescriptor& descriptor)
{
    Desc d;
    for (const DescriptorEntry& e : descriptor) {
        Value& v = d.Put(e.key, e.type);
        v.integer = e.integer;
        v.number = e.number;
        v.boolean = e.boolean;
        v.text = e.text;
    }
    return d;
}

std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

} // namespace

struct FakeAutomationHost::Impl {
    static FakeAutomationHost& H() { return *s_active; }

    // ---- basic ----
    static SPErr Acquire(const char* name, int32_t version, const void** suite);
    // The suites are static tables, so releasing one has nothing to undo.
    static SPErr Release(const char*, int32_t) { return kSPNoError; }
    // Answers 0 when either name is null.
    static int32_t IsEqual(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }
    static SPErr Allocate(size_t size, void** block)
    {
        *block = std::malloc(size);
        // *block is null on failure. A block comes from malloc and goes back through FreeBlock.
        return *block ? kSPNoError : kSPBadParameterError;
    }
    static SPErr FreeBlock(void* block)
    {
        std::free(block);
        return kSPNoError;
    }

    // ---- descriptors ----
    static SPErr Make(PIActionDescriptor* d)
    {
        *d = Out(new Desc);
        return kSPNoError;
    }
    static SPErr Free(PIActionDescriptor d)
    {
        // Only a live descriptor is deleted, so freeing the same handle a second time answers
        // kSPBadParameterError instead of deleting again.
        Desc* desc = D(d);
        if (!desc)
            return kSPBadParameterError;
        s_live.erase(desc);
        delete desc;
        return kSPNoError;
    }
    static SPErr GetType(PIActionDescriptor d, DescriptorKeyID key, DescriptorTypeID* type)
    {
        return descriptors::TypeOf(D(d), key, type);
    }
    static SPErr GetKey(PIActionDescriptor d, uint32_t index, DescriptorKeyID* key)
    {
        // Index 0 is the first key put, because entries keep insertion order.
        return descriptors::KeyAt(D(d), index, key, [](const auto& e) { return e.first; });
    }
    static SPErr HasKey(PIActionDescriptor d, DescriptorKeyID key, uint8_t* has)
    {
        return descriptors::HasKey(D(d), key, has);
    }
    static SPErr GetCount(PIActionDescriptor d, uint32_t* count) { return descriptors::Count(D(d), count); }
    static SPErr Erase(PIActionDescriptor d, DescriptorKeyID key)
    {
        // Erasing a key that is absent still succeeds.
        return descriptors::Erase(D(d), key, [](const auto& e) { return e.first; });
    }
    static SPErr Clear(PIActionDescriptor d) { return descriptors::Clear(D(d)); }
    static SPErr PutInteger(PIActionDescriptor d, DescriptorKeyID key, int32_t value)
    {
        // Put replaces any entry under the key, whatever its old type.
        return descriptors::WriteEntry(D(d), key, typeInteger, [&](Value& v) { v.integer = value; });
    }
    static SPErr PutFloat(PIActionDescriptor d, DescriptorKeyID key, double value)
    {
        return descriptors::WriteEntry(D(d), key, typeFloat, [&](Value& v) { v.number = value; });
    }
    static SPErr PutBoolean(PIActionDescriptor d, DescriptorKeyID key, uint8_t value)
    {
        return descriptors::WriteEntry(D(d), key, typeBoolean, [&](Value& v) { v.boolean = value != 0; });
    }
    static SPErr PutString(PIActionDescriptor d, DescriptorKeyID key, const char* text)
    {
        // C text is widened byte by byte into one UTF-16 unit each, as Latin-1, not decoded as
        // UTF-8.
        if (!D(d) || !text)
            return kSPBadParameterError;
        std::u16string units;
        for (const char* p = text; *p; ++p)
            units += static_cast<char16_t>(static_cast<unsigned char>(*p));
        D(d)->Put(key, typeText).text = units;
        return kSPNoError;
    }
    static SPErr PutZString(PIActionDescriptor d, DescriptorKeyID key, ASZString z)
    {
        if (!D(d) || !Z(z))
            return kSPBadParameterError;
        D(d)->Put(key, typeText).text = Z(z)->units;
        return kSPNoError;
    }
    template <class T>
    static SPErr Read(PIActionDescriptor d, DescriptorKeyID key, uint32_t type, T* out, T Value::*field)
    {
        if (!out)
            return kSPBadParameterError;
        return descriptors::ReadEntry(D(d), key, type, [&](const Value& v) { *out = v.*field; });
    }
    static SPErr GetInteger(PIActionDescriptor d, DescriptorKeyID key, int32_t* value)
    {
        return Read(d, key, typeInteger, value, &Value::integer);
    }
    static SPErr GetFloat(PIActionDescriptor d, DescriptorKeyID key, double* value)
    {
        return Read(d, key, typeFloat, value, &Value::number);
    }
    static SPErr GetBoolean(PIActionDescriptor d, DescriptorKeyID key, uint8_t* value)
    {
        // Read goes through a bool, because the entry stores a bool while the caller wants a
        // uint8_t.
        bool b = false;
        const SPErr error = Read(d, key, typeBoolean, &b, &Value::boolean);
        if (error == kSPNoError)
            *value = b ? 1 : 0;
        return error;
    }
    static SPErr GetStringLength(PIActionDescriptor d, DescriptorKeyID key, uint32_t* length)
    {
        // The length is that of the narrowed text, one byte per UTF-16 unit, without the
        // terminator.
        return descriptors::ReadEntry(D(d), key, typeText,
                                      [&](const Value& v) { *length = static_cast<uint32_t>(Narrow(v.text).size()); });
    }
    static SPErr GetString(PIActionDescriptor d, DescriptorKeyID key, char* text, uint32_t maxLength)
    {
        Value* v = D(d) ? D(d)->Find(key) : nullptr;
        if (!v || v->type != typeText || !text || maxLength == 0)
            return kSPBadParameterError;
        const std::string narrow = Narrow(v->text);
        // Copies at most maxLength - 1 bytes and always terminates. For example, "Layer 1" with
        // maxLength 4 gives "Lay".
        const size_t n = std::min<size_t>(narrow.size(), maxLength - 1);
        std::memcpy(text, narrow.data(), n);
        text[n] = 0;
        return kSPNoError;
    }
    // Hands out a new ZString holding one reference, which the caller releases; the descriptor
    // keeps its own text.
    static SPErr GetZString(PIActionDescriptor d, DescriptorKeyID key, ASZString* z)
    {
        Value* v = D(d) ? D(d)->Find(key) : nullptr;
        if (!v || v->type != typeText)
            return kSPBadParameterError;
        *z = reinterpret_cast<ASZString>(Track(new ZStr{v->text, 1}));
        return kSPNoError;
    }
    static SPErr AsHandle(PIActionDescriptor, HostHandle*) { return kSPBadParameterError; }
    static SPErr HandleToDescriptor(HostHandle, PIActionDescriptor*) { return kSPBadParameterError; }
    static SPErr PutObject(PIActionDescriptor d, DescriptorKeyID key, DescriptorClassID cls, PIActionDescriptor value)
    {
        if (!D(d) || !D(value))
            return kSPBadParameterError;
        Value& v = D(d)->Put(key, typeObject);
        v.cls = cls;
        // The stored object is a copy, so the caller still owns value and may free or change it
        // afterwards.
        v.object = std::make_shared<Desc>(*D(value));
        return kSPNoError;
    }
    static SPErr GetObject(PIActionDescriptor d, DescriptorKeyID key, DescriptorClassID* cls, PIActionDescriptor* value)
    {
        Value* v = D(d) ? D(d)->Find(key) : nullptr;
        if (!v || v->type != typeObject || !v->object)
            return kSPBadParameterError;
        // cls and value are each optional; a null pointer skips that output.
        if (cls)
            *cls = v->cls;
        if (value)
            *value = Out(new Desc(*v->object));
        return kSPNoError;
    }
    static SPErr PutReference(PIActionDescriptor d, DescriptorKeyID key, PIActionReference value)
    {
        if (!D(d) || !R(value))
            return kSPBadParameterError;
        // The reference is copied, so the caller keeps ownership of value.
        D(d)->Put(key, typeObjectReference).reference = std::make_shared<Ref>(*R(value));
        return kSPNoError;
    }
    static SPErr PutEnumerated(PIActionDescriptor d, DescriptorKeyID key, DescriptorEnumTypeID type, DescriptorEnumID value)
    {
        return descriptors::WriteEntry(D(d), key, typeEnumerated, [&](Value& v) {
            v.enumType = type;
            v.enumValue = value;
        });
    }
    static SPErr GetEnumerated(PIActionDescriptor d, DescriptorKeyID key, DescriptorEnumTypeID* type, DescriptorEnumID* value)
    {
        return descriptors::ReadEntry(D(d), key, typeEnumerated, [&](const Value& v) {
            *type = v.enumType;
            *value = v.enumValue;
        });
    }
    static SPErr PutUnitFloat(PIActionDescriptor d, DescriptorKeyID key, DescriptorUnitID unit, double value)
    {
        return descriptors::WriteEntry(D(d), key, typeUnitFloat, [&](Value& v) {
            v.unit = unit;
            v.number = value;
        });
    }
    static SPErr GetUnitFloat(PIActionDescriptor d, DescriptorKeyID key, DescriptorUnitID* unit, double* value)
    {
        return descriptors::ReadEntry(D(d), key, typeUnitFloat, [&](const Value& v) {
            *unit = v.unit;
            *value = v.number;
        });
    }
    static SPErr PutList(PIActionDescriptor d, DescriptorKeyID key, PIActionList value)
    {
        if (!D(d) || !L(value))
            return kSPBadParameterError;
        // Copied the same way as PutObject. The items are Values, so their nested pointers are
        // shared with the caller's list.
        D(d)->Put(key, typeValueList).list = std::make_shared<List>(*L(value));
        return kSPNoError;
    }
    // Returns a new live copy of the list, which the caller frees with ListFree.
    static SPErr GetList(PIActionDescriptor d, DescriptorKeyID key, PIActionList* value)
    {
        Value* v = D(d) ? D(d)->Find(key) : nullptr;
        if (!v || v->type != typeValueList || !v->list)
            return kSPBadParameterError;
        *value = reinterpret_cast<PIActionList>(Track(new List(*v->list)));
        return kSPNoError;
    }

    // ---- references and lists ----
    static SPErr RefMake(PIActionReference* r)
    {
        *r = reinterpret_cast<PIActionReference>(Track(new Ref));
        return kSPNoError;
    }
    static SPErr RefFree(PIActionReference r)
    {
        Ref* ref = R(r);
        if (!ref)
            return kSPBadParameterError;
        s_live.erase(ref);
        delete ref;
        return kSPNoError;
    }
    static SPErr RefPut(PIActionReference r, RefPart part)
    {
        // Parts are appended, so the first part put becomes parts[0], the target that Get reads.
        if (!R(r))
            return kSPBadParameterError;
        R(r)->parts.push_back(part);
        return kSPNoError;
    }
    // Brace order sets kind and then cls; every other field stays 0.
    static SPErr RefClass(PIActionReference r, DescriptorClassID cls) { return RefPut(r, {RefPart::Class, cls}); }
    static SPErr RefIndex(PIActionReference r, DescriptorClassID cls, uint32_t index)
    {
        RefPart p{RefPart::Index, cls};
        p.index = index;
        return RefPut(r, p);
    }
    static SPErr RefProperty(PIActionReference r, DescriptorClassID cls, DescriptorKeyID key)
    {
        RefPart p{RefPart::Property, cls};
        p.key = key;
        return RefPut(r, p);
    }
    static SPErr RefEnumerated(PIActionReference r, DescriptorClassID cls, DescriptorEnumTypeID type, DescriptorEnumID value)
    {
        RefPart p{RefPart::Enumerated, cls};
        p.enumType = type;
        p.enumValue = value;
        return RefPut(r, p);
    }
    static SPErr ListMake(PIActionList* l)
    {
        *l = reinterpret_cast<PIActionList>(Track(new List));
        return kSPNoError;
    }
    static SPErr ListFree(PIActionList l)
    {
        List* list = L(l);
        // Same live-set check as Free, so a second ListFree is refused.
        if (!list)
            return kSPBadParameterError;
        s_live.erase(list);
        delete list;
        return kSPNoError;
    }
    static SPErr ListCount(PIActionList l, uint32_t* count)
    {
        if (!L(l))
            return kSPBadParameterError;
        *count = static_cast<uint32_t>(L(l)->items.size());
        return kSPNoError;
    }

    // ---- ZStrings ----
    static SPErr ZFromUnicode(const uint16_t* units, size_t count, ASZString* z)
    {
        // A null pointer is accepted only with count 0, which gives an empty string.
        if (!units && count)
            return kSPBadParameterError;
        *z = reinterpret_cast<ASZString>(Track(new ZStr{std::u16string(reinterpret_cast<const char16_t*>(units), count), 1}));
        return kSPNoError;
    }
    static SPErr ZFromC(const char* text, size_t count, ASZString* z)
    {
        // count bytes are widened one by one, as in PutString. The length is given, so embedded
        // NUL bytes are kept.
        std::u16string units;
        for (size_t i = 0; i < count; ++i)
            units += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
        *z = reinterpret_cast<ASZString>(Track(new ZStr{units, 1}));
        return kSPNoError;
    }
    static SPErr ZAddRef(ASZString z)
    {
        if (!Z(z))
            return kSPBadParameterError;
        ++Z(z)->references;
        return kSPNoError;
    }
    static SPErr ZRelease(ASZString z)
    {
        ZStr* s = Z(z);
        if (!s)
            return kSPBadParameterError;
        // Deleted only when the last reference goes. Later calls on that handle then fail as not
        // live.
        if (--s->references == 0) {
            s_live.erase(s);
            delete s;
        }
        return kSPNoError;
    }
    // Length in UTF-16 units; a handle that is not live also gives 0.
    static size_t ZLength(ASZString z) { return Z(z) ? Z(z)->units.size() : 0; }
    static SPErr ZUnicode(ASZString z, uint16_t* buffer, size_t units, uint8_t)
    {
        if (!Z(z) || !buffer || units == 0)
            return kSPBadParameterError;
        // Copies at most units - 1 code units and always terminates. For example, a 5-unit string
        // into a buffer of 4 gives 3 units followed by a 0.
        const size_t n = std::min(units - 1, Z(z)->units.size());
        std::memcpy(buffer, Z(z)->units.data(), n * 2);
        buffer[n] = 0;
        return kSPNoError;
    }

    // ---- registry ----
    static SPErr RegRegister(const char* key, PIActionDescriptor d, uint8_t)
    {
        if (!key || !D(d))
            return kSPBadParameterError;
        // Only the scalar fields are kept (see Scalars), in this host's own map and, when a shared
        // store is attached, in that store as well.
        H().registry_[key] = Scalars(D(d));
        if (H().shared_)
            H().shared_->RegistryPut(key, Scalars(D(d)));
        return kSPNoError;
    }
    static SPErr RegErase(const char* key)
    {
        if (!key)
            return kSPBadParameterError;
        // Erasing a key that is absent is not an error.
        H().registry_.erase(key);
        if (H().shared_)
            H().shared_->RegistryErase(key);
        return kSPNoError;
    }
    static SPErr RegGet(const char* key, PIActionDescriptor* d)
    {
        if (!key || !d)
            return kSPBadParameterError;
        // With a shared store attached, only the store is read, so entries written by another host
        // using the same store are seen. A missing key is not an error: *d becomes null and
        // kSPNoError comes back.
        if (H().shared_) {
            const auto entry = H().shared_->RegistryEntry(key);
            *d = entry ? Out(new Desc(FromHost(*entry))) : nullptr;
            return kSPNoError;
        }
        const auto it = H().registry_.find(key);
        *d = it == H().registry_.end() ? nullptr : Out(new Desc(FromHost(it->second)));
        return kSPNoError;
    }

    // ---- control ----
    static SPErr StringIDToTypeID(const char* id, DescriptorTypeID* type)
    {
        if (!id || !type)
            return kSPBadParameterError;
        *type = H().StringID(id);
        return kSPNoError;
    }
    static SPErr TypeIDToStringID(DescriptorTypeID type, char* id, uint32_t length)
    {
        // Linear search of the string table. A type that StringID never made, such as a plain
        // four-character code, is not found and fails.
        for (const auto& [text, value] : H().stringIds_)
            if (value == type) {
                if (!id || length == 0)
                    return kSPBadParameterError;
                const size_t n = std::min<size_t>(text.size(), length - 1);
                std::memcpy(id, text.data(), n);
                id[n] = 0;
                return kSPNoError;
            }
        return kSPBadParameterError;
    }
    static SPErr AddNotify(SPPluginRef, DescriptorEventID event, PIActionNotifyProc proc, void* data)
    {
        if (!proc)
            return kSPBadParameterError;
        // Several notifiers may share one event, and each of them is called.
        H().notifiers_.push_back({event, proc, data});
        return kSPNoError;
    }
    static SPErr RemoveNotify(SPPluginRef, DescriptorEventID event)
    {
        auto& n = H().notifiers_;
        // Removes every notifier for the event, whatever proc or data it was added with.
        n.erase(std::remove_if(n.begin(), n.end(), [event](const Notifier& x) { return x.event == event; }), n.end());
        return kSPNoError;
    }
    static SPErr SuspendHistory(PIActionReference, PIHistoryProc proc, void* data, ASZString name)
    {
        FakeAutomationHost& h = H();
        // A history entry is opened before proc runs, so the events Play records during proc go
        // into it while suspended_ is above 0. A name handle that is missing or not live gives an
        // empty history name.
        h.history_.push_back({Z(name) ? Narrow(Z(name)->units) : std::string(), {}});
        ++h.suspended_;
        // A missing proc still leaves its empty history entry behind.
        const SPErr result = proc ? proc(data) : kSPBadParameterError;
        --h.suspended_;
        return result;
    }
    static SPErr Get(PIActionDescriptor* result, PIActionReference r);
    static SPErr Play(PIActionDescriptor* result, DescriptorEventID event, PIActionDescriptor d, int32_t options);
};

using I = FakeAutomationHost::Impl;
using Kind = RefPart::Kind;

namespace {


// Function pointers listed in the order of the suite struct's members, which aggregate
// initialisation requires them to match.
const PSActionDescriptorProcs kDescriptors = {
    I::Make, I::Free, I::GetType, I::GetKey, I::HasKey, I::GetCount, I::Erase, I::Clear, I::PutInteger, I::PutFloat,
    I::PutBoolean, I::PutString, I::PutZString, I::GetInteger, I::GetFloat, I::GetBoolean, I::GetStringLength,
    I::GetString, I::GetZString, I::AsHandle, I::HandleToDescriptor, I::PutObject, I::GetObject, I::PutReference,
    I::PutEnumerated, I::GetEnumerated, I::PutUnitFloat, I::GetUnitFloat, I::PutList, I::GetList};
// Each table lives for the whole program, so Acquire can hand out its address and Release frees
// nothing.
const PSActionReferenceProcs kReferences = {I::RefMake, I::RefFree, I::RefClass, I::RefIndex, I::RefProperty,
                                            I::RefEnumerated};
const PSActionListProcs kLists = {I::ListMake, I::ListFree, I::ListCount};
const PSActionControlProcs kControl = {I::Play, I::Get, I::AddNotify, I::RemoveNotify, I::StringIDToTypeID,
                                       I::TypeIDToStringID, I::SuspendHistory};
const PSDescriptorRegistryProcs kRegistry = {I::RegRegister, I::RegErase, I::RegGet};
const ASZStringSuite kZStrings = {I::ZFromUnicode, I::ZFromC, I::ZAddRef, I::ZRelease, I::ZLength, I::ZUnicode};

} // namespace

SPErr FakeAutomationHost::Impl::Acquire(const char* name, int32_t version, const void** suite)
{
    // Each suite is served only at the exact version listed. Any other name or version clears
    // *suite and returns kSPSuiteNotFoundError.
    const struct {
        const char* name;
        int32_t version;
        const void* suite;
    } suites[] = {
        {kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion, &kDescriptors},
        {kPSActionReferenceSuite, kPSActionReferenceSuiteVersion, &kReferences},
        {kPSActionControlSuite, kPSActionControlSuiteVersion, &kControl},
        {kPSActionListSuite, kPSActionListSuiteVersion, &kLists},
        {kPSDescriptorRegistrySuite, kPSDescriptorRegistrySuiteVersion, &kRegistry},
        {kASZStringSuite, kASZStringSuiteVersion1, &kZStrings},
    };
    for (const auto& s : suites)
        if (name && std::strcmp(name, s.name) == 0 && version == s.version) {
            *suite = s.suite;
            return kSPNoError;
        }
    *suite = nullptr;
    return kSPSuiteNotFoundError;
}

namespace {

// The layer a by-index reference names (background layers are not counted), or -1.
int LayerAtIndex(const FakeAutomationHost& h, const std::vector<FakeLayer>& layers, uint32_t index)
{
    // Indices count from 1. When HasBackground() is true, index 1 maps to position 1; otherwise it
    // maps to position 0. A result outside the stack gives -1.
    const int position = static_cast<int>(index) - 1 + (h.HasBackground() ? 1 : 0);
    return position >= 0 && position < static_cast<int>(layers.size()) ? position : -1;
}

// The smart object carries a filterFX list with one empty Value per filter effect, so a plug-in
// counting the list finds the layer's filterFX count.
Desc SmartObjectOf(const FakeLayer& layer)
{
    Desc smart;
    Value& list = smart.Put(s_active->StringID("filterFX"), typeValueList);
    list.list = std::make_shared<List>();
    list.list->items.resize(static_cast<size_t>(layer.filterFX));
    return smart;
}

} // namespace

SPErr FakeAutomationHost::Impl::Get(PIActionDescriptor* result, PIActionReference r)
{
    FakeAutomationHost& h = H();
    Ref* ref = R(r);
    // Each recognised shape below is tried in turn, and any other reference gives kNoSuchObject.
    if (!ref || ref->parts.empty() || !result)
        return kSPBadParameterError;
    const RefPart& first = ref->parts.front();
    const RefPart* owner = ref->parts.size() > 1 ? &ref->parts[1] : nullptr;
    // Every answer is a new live descriptor that the caller must free.
    auto answer = [&](Desc d) {
        *result = Out(new Desc(std::move(d)));
        return kSPNoError;
    };
    const uint32_t smartKey = h.StringID("smartObject");
    // The document's background property exists only when the host has a background layer.
    if (first.kind == Kind::Property && owner && owner->cls == C("Dcmn") && first.key == C("Bckg")) {
        if (!h.HasBackground())
            return kNoSuchObject;
        Desc d;
        d.Put(C("Bckg"), typeBoolean).boolean = true;
        return answer(d);
    }
    if (first.kind == Kind::Property && owner && owner->cls == C("Lyr ") && owner->kind == Kind::Enumerated &&
        first.key == C("ItmI")) {
        Desc d;
        // current_ counts from 0, so the answer counts from 1. For example, current_ 2 gives 3.
        d.Put(C("ItmI"), typeInteger).integer = h.current_ + 1;
        return answer(d);
    }
    if (first.kind == Kind::Property && owner && owner->cls == C("capp")) {
        Desc d;
        // The limited property is answered only when SetHostFacts marked it known. A key with no
        // branch here gives an empty descriptor, not an error.
        if (first.key == h.StringID("limited") && h.limitedKnown_)
            d.Put(first.key, typeBoolean).boolean = h.limited_;
        if (first.key == C("HstV")) {
            Value& v = d.Put(C("HstV"), typeObject);
            v.object = std::make_shared<Desc>();
            v.object->Put(C("VrsM"), typeInteger).integer = h.majorVersion_;
        }
        return answer(d);
    }
    // A layer by index, or its "smartObject" property.
    const RefPart* layerPart = first.kind == Kind::Index ? &first : owner;
    if (layerPart && layerPart->kind == Kind::Index && layerPart->cls == C("Lyr ")) {
        const int at = LayerAtIndex(h, h.layers_, layerPart->index);
        if (at < 0)
            return kNoSuchObject;
        const FakeLayer& layer = h.layers_[static_cast<size_t>(at)];
        Desc d;
        // The name is widened byte by byte to UTF-16.
        d.Put(C("Nm  "), typeText).text = std::u16string(layer.name.begin(), layer.name.end());
        if (layer.smartObject) {
            Value& v = d.Put(smartKey, typeObject);
            v.cls = smartKey;
            v.object = std::make_shared<Desc>(SmartObjectOf(layer));
        }
        return answer(d);
    }
    return kNoSuchObject;
}

SPErr FakeAutomationHost::Impl::Play(PIActionDescriptor* result, DescriptorEventID event, PIActionDescriptor d, int32_t)
{
    FakeAutomationHost& h = H();
    if (result)
        *result = nullptr;
    char text[256] = {};
    // Events made by StringID are named by their string, and any other event by the four-character
    // text from FourCC.
    std::string name = TypeIDToStringID(event, text, sizeof text) == kSPNoError ? std::string(text) : FourCC(event);
    Desc* desc = D(d);
    // summary starts as the name and gets details appended. descriptor holds only the scalar
    // entries.
    PlayedEvent played{name, Scalars(desc), name};
    const auto failure = h.failures_.find(name);
    // A queued failure fires once. It is removed, recorded as " failed <error>" and returned
    // without touching any layer and without notifying.
    if (failure != h.failures_.end()) {
        const SPErr error = failure->second;
        h.failures_.erase(failure);
        played.summary += " failed " + std::to_string(error);
        h.played_.push_back(played);
        if (h.suspended_ && !h.history_.empty())
            h.history_.back().events.push_back(played.summary);
        return error;
    }
    SPErr error = kSPNoError;
    auto& layers = h.layers_;
    // The current layer first takes the document's pixels, so edits made to the document since the
    // last event are kept before the stack changes.
    h.SyncDocument();
    // Inserts above the current layer and selects the new layer. For example, current_ 0 in a
    // one-layer stack puts the new layer at 1, and current_ becomes 1.
    auto insertAbove = [&](FakeLayer layer) {
        layers.insert(layers.begin() + h.current_ + 1, std::move(layer));
        ++h.current_;
    };
    if (name == "CpTL" || name == "Dplc") {
        FakeLayer copy = layers.empty() ? FakeLayer{} : layers[static_cast<size_t>(h.current_)];
        // A copy is never a background layer and has " copy" appended to its name.
        copy.background = false;
        copy.name += " copy";
        insertAbove(copy);
    } else if (name == "Mk  ") {
        Value* below = desc ? desc->Find(h.StringID("below")) : nullptr;
        const bool under = below && below->boolean;
        FakeLayer layer;
        // Named by the layer count before insertion, so with 2 layers the new one is "Layer 2".
        layer.name = "Layer " + std::to_string(layers.size());
        if (h.document_)
            layer.pixels.assign(h.document_->RawPixels().size(), 0);
        if (under) {
            // Inserting at current_ pushes the current layer up. current_ is left unchanged, so it
            // now points at the new layer.
            layers.insert(layers.begin() + h.current_, layer);
        } else {
            insertAbove(layer);
        }
        played.summary += under ? " below=1" : " below=0";
    } else if (name == "setd" && desc) {
        Value* target = desc->Find(C("null"));
        Value* to = desc->Find(C("T   "));
        // A target reference whose first part has the key fsel means the selection. None clears
        // it, and a reference value sets it to transparency.
        const bool selection = target && target->reference && !target->reference->parts.empty() &&
                               target->reference->parts.front().key == C("fsel");
        if (selection && to && to->type == typeEnumerated && to->enumValue == C("None")) {
            h.selection_.clear();
            played.summary += " selection=none";
        } else if (selection && to && to->reference) {
            h.selection_ = "transparency";
            played.summary += " selection=transparency";
        } else if (to && to->type == typeObject && to->object && !layers.empty()) {
            FakeLayer& layer = layers[static_cast<size_t>(h.current_)];
            if (Value* n = to->object->Find(C("Nm  "))) {
                layer.name = Narrow(n->text);
                played.summary += " name=" + layer.name;
            }
            if (Value* o = to->object->Find(C("Opct"))) {
                layer.opacity = static_cast<int>(o->number);
                played.summary += " opacity=" + std::to_string(layer.opacity);
            }
        }
    } else if (name == "Dlt " && desc) {
        Value* target = desc->Find(C("null"));
        if (target && target->reference && !target->reference->parts.empty() && !layers.empty()) {
            FakeLayer& layer = layers[static_cast<size_t>(h.current_)];
            const uint32_t index = target->reference->parts.front().index;
            // Drops one filter effect when index lies within 1..filterFX. Only the count changes,
            // because a layer holds no list of effects.
            if (index >= 1 && static_cast<int>(index) <= layer.filterFX)
                --layer.filterFX;
            else
                error = kNoSuchObject;
            played.summary += " filterFX=" + std::to_string(index);
        }
    } else if (name == h.filterEvent_ && h.filterRunner_) {
        // The filter runner gets the scalar copy of the descriptor, and its result becomes the
        // event's result.
        error = h.filterRunner_(played.descriptor);
    }
    // After a filter the document holds the result, so it is copied into the current layer. After
    // any other event the current layer's pixels go to the document.
    if (h.document_ && !layers.empty()) {
        if (name == h.filterEvent_)
            h.SyncDocument();
        else
            h.document_->SetRawPixels(layers[static_cast<size_t>(h.current_)].pixels);
    }
    h.played_.push_back(played);
    if (h.suspended_ && !h.history_.empty())
        h.history_.back().events.push_back(played.summary);
    // Notifiers hear only the events that succeeded.
    if (error == kSPNoError)
        h.NotifyEvent(event, played.descriptor);
    return error;
}

FakeAutomationHost::FakeAutomationHost()
{
    // Hosts nest: the previous active host is kept and restored if this one is destroyed while it
    // is still active.
    previous_ = s_active;
    s_active = this;
    basic_ = {Impl::Acquire, Impl::Release, Impl::IsEqual, Impl::Allocate, Impl::FreeBlock};
    // A new host starts with one background layer, which is selected.
    layers_ = {FakeLayer{"Background", 100, true, false, 0}};
    current_ = 0;
}

FakeAutomationHost::~FakeAutomationHost()
{
    if (s_active == this)
        s_active = previous_;
}

void FakeAutomationHost::AttachDocument(FakeHost* document)
{
    document_ = document;
    // Every layer gets its own copy of the document's pixels. Attaching null empties them.
    for (FakeLayer& layer : layers_)
        layer.pixels = document ? document->RawPixels() : std::vector<uint8_t>();
}

void FakeAutomationHost::SyncDocument()
{
    // The bounds check keeps an empty stack or an out-of-range current_ from indexing past the
    // layers.
    if (document_ && current_ >= 0 && current_ < static_cast<int>(layers_.size()))
        layers_[static_cast<size_t>(current_)].pixels = document_->RawPixels();
}

void FakeAutomationHost::SetHostFacts(bool limitedKnown, bool limited, int majorVersion)
{
    limitedKnown_ = limitedKnown;
    limited_ = limited;
    majorVersion_ = majorVersion;
}

void FakeAutomationHost::SetFilterRunner(const std::string& filterEvent, std::function<SPErr(const HostDescriptor&)> runner)
{
    filterEvent_ = filterEvent;
    filterRunner_ = std::move(runner);
    // Registers the event's string id now, so Play can name the event by that string.
    StringID(filterEvent);
}

DescriptorEventID FakeAutomationHost::StringID(const std::string& id)
{
    const auto it = stringIds_.find(id);
    if (it != stringIds_.end())
        return it->second;
    // String-identified events get identifiers below every printable four-character code.
    const DescriptorTypeID next = 0x00001000u + static_cast<DescriptorTypeID>(stringIds_.size());
    stringIds_[id] = next;
    return next;
}

void FakeAutomationHost::NotifyEvent(DescriptorEventID event, const HostDescriptor& descriptor)
{
    // Iterates over a copy, so a notifier may add or remove notifiers without breaking the loop.
    const std::vector<Notifier> notifiers = notifiers_;
    for (const Notifier& n : notifiers) {
        // A notifier registered on "All " hears every event.
        if (n.event != event && n.event != C("All "))
            continue;
        // Each notifier gets its own fresh descriptor, which is freed when the notifier returns,
        // so the notifier must not keep the handle.
        Desc* d = new Desc(FromHost(descriptor));
        PIActionDescriptor handle = Out(d);
        n.proc(event, handle, 0, n.data);
        I::Free(handle);
    }
}

// The live set is file-wide, so the count covers objects from every host, not just this one.
int FakeAutomationHost::LiveObjects() const { return static_cast<int>(s_live.size()); }

std::vector<std::string> FakeAutomationHost::Summaries() const
{
    std::vector<std::string> out;
    for (const PlayedEvent& p : played_)
        out.push_back(p.summary);
    return out;
}

} // namespace lumi::fakehost
