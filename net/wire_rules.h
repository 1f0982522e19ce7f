#pragma once
// The readers, writers and text forms of every wire type, derived from the
// types themselves and from their common/record.h declarations.
//
// Include this only in the .cpp of a message family (and in tests): it holds
// the template definitions that net/codec.h declares. A family instantiates its
// top-level types there with TERVANIX_WIRE_INSTANTIATE.
//
// What each kind of type becomes on the wire:
//   bool, uint8_t, int8_t        one byte
//   uint16_t .. u128             varint;  int16_t .. i128: zigzag varint
//   float, double                raw little-endian bits
//   std::string                  length, UTF-8 bytes;  BoundedString<N>: the same, at most N bytes
//   std::vector<T>               count, items;  FixedVec<T, N>: the same, at most N items
//   std::array<T, N>, pair, tuple   the items, no count
//   std::map<K, V>               count, key and value pairs; a repeated key keeps the later value
//   std::optional<T>             tag byte 0 or 1, then the value
//   std::unique_ptr<T>           exactly T (a heap-held payload, allocated once read whole; never null when written)
//   declared record              its fields in declaration order
//   declared enum                variant index (u32 varint)
//   declared variant             variant index, then the alternative's record
//
// A wire type whose Part adds a rule provides it beside the type, found by
// argument-dependent lookup:
//   WireStatus tervanix_wire_check(const T&)                after a declared record is read
//   WireStatus tervanix_wire_read(WireReader&, T&)          replace the reader
//   void tervanix_wire_write(WireWriter&, const T&)         replace the writer
//   void tervanix_wire_text(std::string&, const T&)         replace the text form
//   WireStatus tervanix_wire_refuse(Tag<A>)                 a variant alternative A that cannot be made:
//                                                           its index is refused before anything is built

#include "net/bounded.h"
#include "net/codec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <concepts>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

namespace tervanix::net {

// A value that cannot be written (a null heap payload) is a broken invariant:
// the calling thread stops with "serializable protocol type".
[[noreturn]] void broken_wire_invariant();

// The index of an enum read as a u32, checked against its variant count.
template<DeclaredEnum E>
WireResult<E> enum_from_index(uint32_t index)
{
    constexpr size_t count = describe<E>().variant_count;
    if (index >= count) [[unlikely]]
        return invalid_variant_index(index, count);
    return static_cast<E>(index);
}

namespace wire_detail {

template<typename T>
inline constexpr bool dependent_false = false;

template<typename T>
struct IsVector : std::false_type { };
template<typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type { };

template<typename T>
struct IsFixedVec : std::false_type { };
template<typename T, size_t N>
struct IsFixedVec<FixedVec<T, N>> : std::true_type { };

template<typename T>
struct IsBoundedString : std::false_type { };
template<size_t N>
struct IsBoundedString<BoundedString<N>> : std::true_type { };

template<typename T>
struct IsStdArray : std::false_type { };
template<typename T, size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type { };

template<typename T>
struct IsTuple : std::false_type { };
template<typename A, typename B>
struct IsTuple<std::pair<A, B>> : std::true_type { };
template<typename... Ts>
struct IsTuple<std::tuple<Ts...>> : std::true_type { };

template<typename T>
struct IsMap : std::false_type { };
template<typename K, typename V, typename C, typename A>
struct IsMap<std::map<K, V, C, A>> : std::true_type { };

template<typename T>
struct IsUniquePtr : std::false_type { };
template<typename T>
struct IsUniquePtr<std::unique_ptr<T>> : std::true_type { };

template<typename T>
concept ByteItem = std::is_same_v<T, uint8_t> || std::is_same_v<T, int8_t>;

template<typename T>
concept CustomRead = requires(WireReader& reader, T& value) {
    { tervanix_wire_read(reader, value) } -> std::same_as<WireStatus>;
};
template<typename T>
concept CustomWrite = requires(WireWriter& writer, const T& value) { tervanix_wire_write(writer, value); };
template<typename T>
concept CustomText = requires(std::string& out, const T& value) { tervanix_wire_text(out, value); };
template<typename T>
concept RefusedAlternative = requires {
    { tervanix_wire_refuse(Tag<T> {}) } -> std::same_as<WireStatus>;
};
template<typename T>
concept CheckedRecord = requires(const T& value) {
    { tervanix_wire_check(value) } -> std::same_as<WireStatus>;
};

// No reservation made from a count holds more than 1 MiB of items.
inline constexpr size_t reservation_limit_bytes = 1'048'576;

template<typename T>
constexpr size_t reservation_cap()
{
    return std::max<size_t>(1, reservation_limit_bytes / sizeof(T));
}

// Records with their own identity (not newtypes) and variants are read and
// written through read_wire_into and write_wire, which a message family may
// compile once in its .cpp; every other element is expanded in place.
template<typename T>
concept FamilyBoundary = (DeclaredRecord<T> && describe<T>().form != RecordForm::newtype) || DeclaredVariant<T>;

template<typename T>
[[gnu::always_inline]] inline void write_value(WireWriter& writer, const T& value);
template<typename T>
[[gnu::always_inline]] inline WireStatus read_value(WireReader& reader, T& out);

template<typename T>
[[gnu::always_inline]] inline void write_element(WireWriter& writer, const T& value)
{
    if constexpr (FamilyBoundary<T>)
        write_wire(writer, value);
    else
        write_value(writer, value);
}

template<typename T>
[[gnu::always_inline]] inline WireStatus read_element(WireReader& reader, T& out)
{
    if constexpr (FamilyBoundary<T>)
        return read_wire_into(reader, out);
    else
        return read_value(reader, out);
}

// Reads elements in order until one fails; the status holds that failure.
struct ElementSequence {
    WireReader& reader;
    WireStatus status {};

    template<typename T>
    [[gnu::always_inline]] bool next(T& out)
    {
        auto step = read_element(reader, out);
        if (!step) [[unlikely]] {
            status = std::move(step);
            return false;
        }
        return true;
    }
};

// ---- writing ----

template<typename T, size_t... I>
[[gnu::always_inline]] inline void write_fields(WireWriter& writer, const T& value, std::index_sequence<I...>)
{
    [[maybe_unused]] static constexpr auto description = describe<T>();
    (write_element(writer, std::get<I>(description.fields).get(value)), ...);
}

template<typename T>
inline void write_value(WireWriter& writer, const T& value)
{
    if constexpr (CustomWrite<T>) {
        tervanix_wire_write(writer, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        writer.write_bool(value);
    } else if constexpr (ByteItem<T>) {
        writer.write_u8(static_cast<uint8_t>(value));
    } else if constexpr (VarintType<T>) {
        writer.write_varint(value);
    } else if constexpr (ZigzagType<T>) {
        writer.write_zigzag(value);
    } else if constexpr (std::is_same_v<T, float>) {
        writer.write_f32(value);
    } else if constexpr (std::is_same_v<T, double>) {
        writer.write_f64(value);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        writer.write_str(value);
    } else if constexpr (IsBoundedString<T>::value) {
        writer.write_str(value.view());
    } else if constexpr (IsVector<T>::value || IsFixedVec<T>::value) {
        writer.write_len(value.size());
        using Item = std::remove_cvref_t<decltype(*value.begin())>;
        if constexpr (ByteItem<Item>) {
            writer.write_bytes({ reinterpret_cast<const uint8_t*>(value.data()), value.size() });
        } else {
            for (const auto& item : value)
                write_element(writer, item);
        }
    } else if constexpr (IsStdArray<T>::value) {
        for (const auto& item : value)
            write_element(writer, item);
    } else if constexpr (IsTuple<T>::value) {
        std::apply([&](const auto&... items) { (write_element(writer, items), ...); }, value);
    } else if constexpr (IsMap<T>::value) {
        writer.write_len(value.size());
        for (const auto& [key, item] : value) {
            write_element(writer, key);
            write_element(writer, item);
        }
    } else if constexpr (is_optional_v<T>) {
        writer.write_option_tag(value.has_value());
        if (value)
            write_element(writer, *value);
    } else if constexpr (IsUniquePtr<T>::value) {
        if (!value)
            broken_wire_invariant();
        write_element(writer, *value);
    } else if constexpr (DeclaredEnum<T>) {
        writer.write_variant(static_cast<uint32_t>(value));
    } else if constexpr (DeclaredVariant<T>) {
        writer.write_variant(static_cast<uint32_t>(value.index()));
        std::visit([&](const auto& alternative) { write_element(writer, alternative); }, value);
    } else if constexpr (DeclaredRecord<T>) {
        write_fields(writer, value, std::make_index_sequence<describe<T>().field_count> {});
    } else {
        static_assert(dependent_false<T>, "not a wire type: declare it with common/record.h");
    }
}

// ---- the unchecked fast path ----
//
// A record whose fields all have a bounded encoded size (integers, floats,
// bytes, enums, optionals, bounded lists and fixed groups of these) is read
// first without a bounds check per element whenever its largest encoding
// fits in what remains. The fast reader takes only regular input: on a marker
// wider than the field, a byte that is not 0 or 1, an enum index out of range
// or a list over its bound it gives up, and the checked reader reads the
// record again from its start and reports the error exactly.

// The largest encoding of a T, or 0 when it has no bound.
template<typename T>
constexpr size_t max_wire_size();

template<typename T, size_t... I>
constexpr size_t max_fields_size(std::index_sequence<I...>)
{
    constexpr auto description = describe<T>();
    size_t const sizes[] = { 0,
        max_wire_size<typename std::remove_cvref_t<decltype(std::get<I>(description.fields))>::MemberType>()... };
    size_t total = 0;
    for (size_t i = 1; i < sizeof(sizes) / sizeof(sizes[0]); ++i) {
        if (sizes[i] == 0)
            return 0;
        total += sizes[i];
    }
    return total;
}

template<typename... Ts>
constexpr size_t max_group_size()
{
    size_t const sizes[] = { max_wire_size<Ts>()... };
    size_t total = 0;
    for (size_t size : sizes) {
        if (size == 0)
            return 0;
        total += size;
    }
    return total;
}

template<typename T>
struct MaxGroupSize;
template<typename A, typename B>
struct MaxGroupSize<std::pair<A, B>> {
    static constexpr size_t value = max_group_size<A, B>();
};
template<typename... Ts>
struct MaxGroupSize<std::tuple<Ts...>> {
    static constexpr size_t value = max_group_size<Ts...>();
};

template<typename T>
constexpr size_t max_wire_size()
{
    if constexpr (CustomRead<T> || CheckedRecord<T>) {
        return 0;
    } else if constexpr (std::is_same_v<T, bool> || ByteItem<T>) {
        return 1;
    } else if constexpr (VarintType<T>) {
        return 1 + sizeof(T);
    } else if constexpr (ZigzagType<T>) {
        return 1 + sizeof(T);
    } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
        return sizeof(T);
    } else if constexpr (IsFixedVec<T>::value) {
        constexpr size_t item = max_wire_size<typename std::remove_cvref_t<decltype(*std::declval<T>().begin())>>();
        return item == 0 ? 0 : 1 + sizeof(uint64_t) + T::capacity * item;
    } else if constexpr (IsStdArray<T>::value) {
        constexpr size_t item = max_wire_size<typename T::value_type>();
        return item * std::tuple_size_v<T>;
    } else if constexpr (IsTuple<T>::value) {
        return MaxGroupSize<T>::value;
    } else if constexpr (is_optional_v<T>) {
        constexpr size_t item = max_wire_size<typename T::value_type>();
        return item == 0 ? 0 : 1 + item;
    } else if constexpr (DeclaredEnum<T>) {
        return 1 + sizeof(uint32_t);
    } else if constexpr (DeclaredRecord<T>) {
        return max_fields_size<T>(std::make_index_sequence<describe<T>().field_count> {});
    } else {
        return 0;
    }
}

// A varint of U's width from `at`, which has room for its widest form.
template<VarintType U>
[[gnu::always_inline]] inline bool fast_varint(const uint8_t*& at, U& out)
{
    uint8_t const marker = *at;
    if (marker <= 250) [[likely]] {
        out = marker;
        at += 1;
        return true;
    }
    auto load = [&]<typename V>(V) {
        V value;
        std::memcpy(&value, at + 1, sizeof(V));
        out = static_cast<U>(value);
        at += 1 + sizeof(V);
        return true;
    };
    if (marker == 251)
        return load(uint16_t {});
    if constexpr (sizeof(U) >= 4) {
        if (marker == 252)
            return load(uint32_t {});
    }
    if constexpr (sizeof(U) >= 8) {
        if (marker == 253)
            return load(uint64_t {});
    }
    if constexpr (sizeof(U) >= 16) {
        if (marker == 254)
            return load(u128 {});
    }
    return false;
}

template<typename T>
[[gnu::always_inline]] inline bool fast_read(const uint8_t*& at, T& out);

template<typename T, size_t... I>
[[gnu::always_inline]] inline bool fast_read_fields(const uint8_t*& at, T& out, std::index_sequence<I...>)
{
    [[maybe_unused]] static constexpr auto description = describe<T>();
    return (fast_read(at, std::get<I>(description.fields).get(out)) && ...);
}

template<typename T>
[[gnu::always_inline]] inline bool fast_read(const uint8_t*& at, T& out)
{
    if constexpr (std::is_same_v<T, bool>) {
        if (*at > 1)
            return false;
        out = *at++ == 1;
        return true;
    } else if constexpr (ByteItem<T>) {
        out = static_cast<T>(*at++);
        return true;
    } else if constexpr (VarintType<T>) {
        return fast_varint(at, out);
    } else if constexpr (ZigzagType<T>) {
        using U = ZigzagUnsigned<T>;
        U u;
        if (!fast_varint(at, u))
            return false;
        out = static_cast<T>((u >> 1) ^ (U(0) - (u & 1)));
        return true;
    } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
        std::memcpy(&out, at, sizeof(T));
        at += sizeof(T);
        return true;
    } else if constexpr (IsFixedVec<T>::value) {
        uint64_t count;
        if (!fast_varint(at, count) || count > T::capacity)
            return false;
        // Sized once and filled in place: no per-item size update.
        out.resize(static_cast<size_t>(count));
        auto* const items = out.data();
        for (size_t i = 0; i < count; ++i) {
            if (!fast_read(at, items[i]))
                return false;
        }
        return true;
    } else if constexpr (IsStdArray<T>::value) {
        for (auto& item : out) {
            if (!fast_read(at, item))
                return false;
        }
        return true;
    } else if constexpr (IsTuple<T>::value) {
        return std::apply([&](auto&... items) { return (fast_read(at, items) && ...); }, out);
    } else if constexpr (is_optional_v<T>) {
        uint8_t const tag = *at++;
        if (tag == 0) {
            out.reset();
            return true;
        }
        return tag == 1 && fast_read(at, out.emplace());
    } else if constexpr (DeclaredEnum<T>) {
        constexpr size_t count = describe<T>().variant_count;
        uint32_t index;
        if (!fast_varint(at, index) || index >= count)
            return false;
        out = static_cast<T>(index);
        return true;
    } else {
        static_assert(DeclaredRecord<T>, "the fast path reads only types with a bounded encoding");
        return fast_read_fields(at, out, std::make_index_sequence<describe<T>().field_count> {});
    }
}

// Reads `out` by the fast path when its largest encoding fits in what
// remains; false when it did not (the reader has not moved).
template<typename T>
[[gnu::always_inline]] inline bool try_fast_read(WireReader& reader, T& out)
{
    constexpr size_t largest = max_wire_size<T>();
    if constexpr (largest == 0) {
        return false;
    } else {
        if (reader.remaining() < largest)
            return false;
        std::span<const uint8_t> const rest = *WireReader(reader).read_bytes(reader.remaining());
        const uint8_t* at = rest.data();
        if (!fast_read(at, out)) [[unlikely]]
            return false;
        // The fast path read at most `largest` bytes, so no bounds check is due.
        reader = WireReader(rest.subspan(static_cast<size_t>(at - rest.data())));
        return true;
    }
}

// One item of a list. A record with a bounded encoding is tried by the fast
// path right here, so that a long list of small records does not pay a call
// per item; anything else (and any record the fast path gives up on) goes
// through its reader.
template<typename T>
[[gnu::always_inline]] inline WireStatus read_item(WireReader& reader, T& out)
{
    if constexpr (FamilyBoundary<T> && max_wire_size<T>() > 0) {
        if (try_fast_read(reader, out)) [[likely]]
            return {};
    }
    return read_element(reader, out);
}

// ---- reading ----

template<typename T>
WireStatus read_list(WireReader& reader, T& out)
{
    auto const count = reader.read_count();
    if (!count) [[unlikely]]
        return std::unexpected(count.error());
    using Item = typename T::value_type;
    out.clear();
    if constexpr (ByteItem<Item>) {
        // Items of one byte each: when they are all there, take them at once;
        // otherwise the first missing one is an unexpected end of 1.
        if (*count > reader.remaining())
            return unexpected_end(1);
        auto const bytes = *reader.read_bytes(*count);
        out.resize(bytes.size());
        // memcpy must not see the null pointers of an empty list.
        if (!bytes.empty())
            std::memcpy(out.data(), bytes.data(), bytes.size());
        return {};
    } else {
        out.reserve(static_cast<size_t>(std::min<uint64_t>(*count, reservation_cap<Item>())));
        for (uint64_t i = 0; i < *count; ++i) {
            auto status = read_item(reader, out.emplace_back());
            if (!status) [[unlikely]]
                return status;
        }
        return {};
    }
}

// Items are read one by one whatever the count says; reading one while N are
// held fails with the overlong-list error (after that item was read whole).
template<typename T, size_t N>
[[gnu::always_inline]] inline WireStatus read_fixed_vec(WireReader& reader, FixedVec<T, N>& out)
{
    auto const count = reader.read_count();
    if (!count) [[unlikely]]
        return std::unexpected(count.error());
    out.clear();
    if constexpr (ByteItem<T>) {
        if (*count <= N && *count <= reader.remaining()) {
            auto const bytes = reader.read_bytes(*count);
            for (uint8_t byte : *bytes)
                out.push_back(static_cast<T>(byte));
            return {};
        }
    }
    for (uint64_t i = 0; i < *count; ++i) {
        if (out.full()) {
            T extra {};
            auto status = read_element(reader, extra);
            if (!status)
                return status;
            return overlong_list(N);
        }
        auto status = read_item(reader, out.emplace_back());
        if (!status) [[unlikely]]
            return status;
    }
    return {};
}

template<typename T>
WireStatus read_map(WireReader& reader, T& out)
{
    auto const count = reader.read_count();
    if (!count) [[unlikely]]
        return std::unexpected(count.error());
    out.clear();
    for (uint64_t i = 0; i < *count; ++i) {
        typename T::key_type key {};
        typename T::mapped_type item {};
        ElementSequence sequence { reader };
        if (!sequence.next(key) || !sequence.next(item)) [[unlikely]]
            return std::move(sequence.status);
        out.insert_or_assign(std::move(key), std::move(item));
    }
    return {};
}

template<typename V, size_t I>
WireStatus read_alternative(WireReader& reader, V& out)
{
    using Alternative = std::variant_alternative_t<I, V>;
    if constexpr (RefusedAlternative<Alternative>)
        return tervanix_wire_refuse(Tag<Alternative> {});
    else
        return read_element(reader, out.template emplace<I>());
}

template<typename V, size_t... I>
WireStatus read_alternative_at(WireReader& reader, V& out, uint32_t index, std::index_sequence<I...>)
{
    using Reader = WireStatus (*)(WireReader&, V&);
    static constexpr Reader readers[] = { &read_alternative<V, I>... };
    return readers[index](reader, out);
}

template<typename T, size_t... I>
[[gnu::always_inline]] inline bool read_fields(ElementSequence& sequence, T& out, std::index_sequence<I...>)
{
    [[maybe_unused]] static constexpr auto description = describe<T>();
    return (sequence.next(std::get<I>(description.fields).get(out)) && ...);
}

template<typename T>
[[gnu::always_inline]] inline WireStatus read_record(WireReader& reader, T& out)
{
    if constexpr (describe<T>().form == RecordForm::newtype) {
        // One value, read in place.
        ElementSequence sequence { reader };
        if (read_fields(sequence, out, std::make_index_sequence<1> {})) [[likely]]
            return {};
        return std::move(sequence.status);
    } else {
        if (try_fast_read(reader, out)) [[likely]]
            return {};
        // The fields are read through a copy of the cursor: a byte field
        // written to `out` may alias anything, and would otherwise force the
        // shared cursor back to memory after every field.
        WireReader cursor = reader;
        ElementSequence sequence { cursor };
        bool const complete = read_fields(sequence, out, std::make_index_sequence<describe<T>().field_count> {});
        reader = cursor;
        if (complete) [[likely]] {
            if constexpr (CheckedRecord<T>)
                return tervanix_wire_check(std::as_const(out));
            return {};
        }
        return std::move(sequence.status);
    }
}

template<typename T>
[[gnu::always_inline]] inline WireStatus store(WireResult<T>&& result, T& out)
{
    if (!result) [[unlikely]]
        return std::unexpected(std::move(result).error());
    out = *result;
    return {};
}

template<typename T>
inline WireStatus read_value(WireReader& reader, T& out)
{
    if constexpr (CustomRead<T>) {
        return tervanix_wire_read(reader, out);
    } else if constexpr (std::is_same_v<T, bool>) {
        return store(reader.read_bool(), out);
    } else if constexpr (ByteItem<T>) {
        auto const byte = reader.read_u8();
        if (!byte) [[unlikely]]
            return std::unexpected(byte.error());
        out = static_cast<T>(*byte);
        return {};
    } else if constexpr (VarintType<T>) {
        return store(reader.read_varint<T>(), out);
    } else if constexpr (ZigzagType<T>) {
        return store(reader.read_zigzag<T>(), out);
    } else if constexpr (std::is_same_v<T, float>) {
        return store(reader.read_f32(), out);
    } else if constexpr (std::is_same_v<T, double>) {
        return store(reader.read_f64(), out);
    } else if constexpr (std::is_same_v<T, std::string>) {
        auto const text = reader.read_str_view();
        if (!text) [[unlikely]]
            return std::unexpected(text.error());
        out.assign(text->data(), text->size());
        return {};
    } else if constexpr (IsBoundedString<T>::value) {
        // Checked as UTF-8 first, then against the bound, then copied in place.
        auto const text = reader.read_str_view();
        if (!text) [[unlikely]]
            return std::unexpected(text.error());
        auto bounded = T::from(*text);
        if (!bounded) [[unlikely]]
            return overlong_text(text->size(), T::capacity);
        out = *bounded;
        return {};
    } else if constexpr (IsVector<T>::value) {
        return read_list(reader, out);
    } else if constexpr (IsFixedVec<T>::value) {
        return read_fixed_vec(reader, out);
    } else if constexpr (IsStdArray<T>::value) {
        for (auto& item : out) {
            auto status = read_element(reader, item);
            if (!status) [[unlikely]]
                return status;
        }
        return {};
    } else if constexpr (IsTuple<T>::value) {
        ElementSequence sequence { reader };
        std::apply([&](auto&... items) { (void)(sequence.next(items) && ...); }, out);
        return std::move(sequence.status);
    } else if constexpr (IsMap<T>::value) {
        return read_map(reader, out);
    } else if constexpr (is_optional_v<T>) {
        auto const present = reader.read_option_tag();
        if (!present) [[unlikely]]
            return std::unexpected(present.error());
        if (!*present) {
            out.reset();
            return {};
        }
        return read_element(reader, out.emplace());
    } else if constexpr (IsUniquePtr<T>::value) {
        // A heap-held payload is read in place first and allocated only once
        // it has read whole: a failed read allocates nothing.
        typename T::element_type value {};
        auto status = read_element(reader, value);
        if (!status) [[unlikely]]
            return status;
        out = std::make_unique<typename T::element_type>(std::move(value));
        return {};
    } else if constexpr (DeclaredEnum<T>) {
        auto const index = reader.read_variant();
        if (!index) [[unlikely]]
            return std::unexpected(index.error());
        return store(enum_from_index<T>(*index), out);
    } else if constexpr (DeclaredVariant<T>) {
        auto const index = reader.read_variant();
        if (!index) [[unlikely]]
            return std::unexpected(index.error());
        constexpr size_t count = std::variant_size_v<T>;
        if (*index >= count) [[unlikely]]
            return invalid_variant_index(*index, count);
        return read_alternative_at(reader, out, *index, std::make_index_sequence<count> {});
    } else if constexpr (DeclaredRecord<T>) {
        return read_record(reader, out);
    } else {
        static_assert(dependent_false<T>, "not a wire type: declare it with common/record.h");
    }
}

// ---- text forms ----

void append_text_u128(std::string& out, u128 value);
void append_text_i128(std::string& out, i128 value);
void append_text_f64(std::string& out, double value);
void append_text_f32(std::string& out, float value);
void append_text_string(std::string& out, std::string_view text);

template<typename T>
void append_integer(std::string& out, T value)
{
    char buffer[24];
    auto const end = std::to_chars(buffer, buffer + sizeof(buffer), value).ptr;
    out.append(buffer, end);
}

template<typename Range>
void append_items(std::string& out, const Range& items, char open, char close)
{
    out += open;
    bool first = true;
    for (const auto& item : items) {
        if (!first)
            out += ", ";
        first = false;
        append_wire_text(out, item);
    }
    out += close;
}

template<typename T>
void append_record(std::string& out, const T& value)
{
    static constexpr auto description = describe<T>();
    out += description.name;
    switch (description.form) {
    case RecordForm::unit:
        return;
    case RecordForm::named: {
        if constexpr (description.field_count > 0) {
            out += " { ";
            bool first = true;
            for_each_field(description, [&](const auto& field) {
                if (!first)
                    out += ", ";
                first = false;
                out += field.name;
                out += ": ";
                append_wire_text(out, field.get(value));
            });
            out += " }";
        }
        return;
    }
    case RecordForm::newtype:
    case RecordForm::tuple: {
        out += '(';
        bool first = true;
        for_each_field(description, [&](const auto& field) {
            if (!first)
                out += ", ";
            first = false;
            append_wire_text(out, field.get(value));
        });
        out += ')';
        return;
    }
    }
}

template<typename T>
void append_text(std::string& out, const T& value)
{
    if constexpr (CustomText<T>) {
        tervanix_wire_text(out, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, u128>) {
        append_text_u128(out, value);
    } else if constexpr (std::is_same_v<T, i128>) {
        append_text_i128(out, value);
    } else if constexpr (std::is_integral_v<T>) {
        append_integer(out, value);
    } else if constexpr (std::is_same_v<T, float>) {
        append_text_f32(out, value);
    } else if constexpr (std::is_same_v<T, double>) {
        append_text_f64(out, value);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        append_text_string(out, value);
    } else if constexpr (IsBoundedString<T>::value) {
        append_text_string(out, value.view());
    } else if constexpr (IsVector<T>::value || IsFixedVec<T>::value || IsStdArray<T>::value) {
        append_items(out, value, '[', ']');
    } else if constexpr (IsTuple<T>::value) {
        out += '(';
        bool first = true;
        std::apply(
            [&](const auto&... items) {
                ((out += first ? "" : ", ", first = false, append_wire_text(out, items)), ...);
            },
            value);
        out += ')';
    } else if constexpr (IsMap<T>::value) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value) {
            if (!first)
                out += ", ";
            first = false;
            append_wire_text(out, key);
            out += ": ";
            append_wire_text(out, item);
        }
        out += '}';
    } else if constexpr (is_optional_v<T>) {
        if (!value) {
            out += "None";
        } else {
            out += "Some(";
            append_wire_text(out, *value);
            out += ')';
        }
    } else if constexpr (IsUniquePtr<T>::value) {
        if (value)
            append_wire_text(out, *value);
        else
            out += "null";
    } else if constexpr (DeclaredEnum<T>) {
        std::string_view const name = enum_variant_name(value);
        if (name.empty())
            append_integer(out, static_cast<uint64_t>(value));
        else
            out += name;
    } else if constexpr (DeclaredVariant<T>) {
        std::visit([&](const auto& alternative) { append_wire_text(out, alternative); }, value);
    } else if constexpr (DeclaredRecord<T>) {
        append_record(out, value);
    } else {
        static_assert(dependent_false<T>, "not a wire type: declare it with common/record.h");
    }
}

} // namespace wire_detail

template<typename T>
void write_wire(WireWriter& writer, const T& value)
{
    wire_detail::write_value(writer, value);
}

template<typename T>
WireStatus read_wire_into(WireReader& reader, T& out)
{
    return wire_detail::read_value(reader, out);
}

template<typename T>
void append_wire_text(std::string& out, const T& value)
{
    wire_detail::append_text(out, value);
}

} // namespace tervanix::net
