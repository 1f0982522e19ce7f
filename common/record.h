#pragma once
// Declaring records and enums once.
//
// A record is a plain struct. Beside it, in the struct's own namespace, one
// declaration lists its fields in declaration (wire) order with their names:
//
//     struct HullStats { float mass = 0; std::optional<uint32_t> crew; uint32_t slots = 4; };
//     TERVANIX_RECORD(HullStats,
//         field("mass", &HullStats::mass),
//         field("crew", &HullStats::crew),          // std::optional: absent reads as none
//         defaulted("slots", &HullStats::slots));   // absent takes the struct's own default
//
// A payload-free enum is declared with its variant names in index order:
//
//     TERVANIX_ENUM(PlanetClass, uint8_t, Terran, Desert, Ice);
//
// An enum with payloads is a std::variant of per-variant records in variant
// order; each alternative's record name is its variant name:
//
//     struct Laser { float range = 0; };   TERVANIX_RECORD(Laser, field("range", &Laser::range));
//     struct Railgun {};                    TERVANIX_UNIT(Railgun);
//     using WeaponKind = std::variant<Laser, Railgun>;
//     TERVANIX_VARIANT(WeaponKind);
//
// The readers, writers and text forms of the wire codec and the RON core are
// derived from these declarations through describe<T>(). The declarations are
// found by argument-dependent lookup, so they live beside the type.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tervanix {

template<typename T>
struct Tag { };

template<typename T>
struct IsOptional : std::false_type { };
template<typename T>
struct IsOptional<std::optional<T>> : std::true_type { };
template<typename T>
inline constexpr bool is_optional_v = IsOptional<T>::value;

template<typename T>
struct IsVariant : std::false_type { };
template<typename... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type { };
template<typename T>
inline constexpr bool is_variant_v = IsVariant<T>::value;

template<typename T>
struct IsVector : std::false_type { };
template<typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type { };
template<typename T>
inline constexpr bool is_vector_v = IsVector<T>::value;

// A std::map keyed by std::string: the maps of the text formats.
template<typename T>
struct IsStringMap : std::false_type { };
template<typename V, typename C, typename A>
struct IsStringMap<std::map<std::string, V, C, A>> : std::true_type { };
template<typename T>
inline constexpr bool is_string_map_v = IsStringMap<T>::value;

template<typename T>
struct IsStdArray : std::false_type { };
template<typename T, size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type { };
template<typename T>
inline constexpr bool is_std_array_v = IsStdArray<T>::value;

// std::tuple and std::pair: fixed groups of mixed types in the text formats.
template<typename T>
struct IsTupleLike : std::false_type { };
template<typename... Ts>
struct IsTupleLike<std::tuple<Ts...>> : std::true_type { };
template<typename A, typename B>
struct IsTupleLike<std::pair<A, B>> : std::true_type { };
template<typename T>
inline constexpr bool is_tuple_like_v = IsTupleLike<T>::value;

// How a field behaves when a text format leaves it out. The wire format has no
// absent fields and ignores this.
enum class Presence : uint8_t {
    required,  // absence is an error
    optional,  // std::optional member: absence reads as none
    defaulted, // absence keeps the value of a default-constructed record
};

template<typename Struct, typename Member>
struct FieldDecl {
    using StructType = Struct;
    using MemberType = Member;
    std::string_view name;
    Member Struct::*member;
    Presence presence;

    constexpr Member& get(Struct& s) const { return s.*member; }
    constexpr const Member& get(const Struct& s) const { return s.*member; }
};

template<typename S, typename M>
constexpr FieldDecl<S, M> field(std::string_view name, M S::*member)
{
    return { name, member, is_optional_v<M> ? Presence::optional : Presence::required };
}

// A field that an optional member still has to be written for.
template<typename S, typename M>
constexpr FieldDecl<S, M> required(std::string_view name, M S::*member)
{
    return { name, member, Presence::required };
}

template<typename S, typename M>
constexpr FieldDecl<S, M> defaulted(std::string_view name, M S::*member)
{
    return { name, member, Presence::defaulted };
}

// How a record's content is written in text formats.
enum class RecordForm : uint8_t {
    named,   // Name(a: 1, b: 2)
    newtype, // Name(value): one unnamed field
    tuple,   // Name(1, 2): unnamed fields in order
    unit,    // Name: no fields, no parentheses
};

template<typename T, typename... Fields>
struct RecordDescription {
    using Type = T;
    std::string_view name;
    RecordForm form;
    std::tuple<Fields...> fields;
    static constexpr size_t field_count = sizeof...(Fields);
};

template<typename T, typename... Fields>
constexpr RecordDescription<T, Fields...> record_description(std::string_view name, RecordForm form, Fields... fields)
{
    return { name, form, std::tuple<Fields...>(fields...) };
}

template<typename E, size_t N>
struct EnumDescription {
    using Type = E;
    std::string_view name;
    std::array<std::string_view, N> variants;
    static constexpr size_t variant_count = N;
};

template<typename V>
struct VariantDescription {
    using Type = V;
    std::string_view name;
    static constexpr size_t variant_count = std::variant_size_v<V>;
};

// Counts the comma-separated names in a stringified macro argument list.
constexpr size_t count_names(std::string_view list)
{
    size_t count = 1;
    for (char c : list)
        count += c == ',';
    return count;
}

// Splits "Terran, Desert,Ice" into {"Terran", "Desert", "Ice"}.
template<size_t N>
constexpr std::array<std::string_view, N> split_names(std::string_view list)
{
    std::array<std::string_view, N> out {};
    size_t index = 0;
    size_t start = 0;
    for (size_t i = 0; i <= list.size(); ++i) {
        if (i == list.size() || list[i] == ',') {
            std::string_view name = list.substr(start, i - start);
            while (!name.empty() && (name.front() == ' ' || name.front() == '\n' || name.front() == '\t'))
                name.remove_prefix(1);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\n' || name.back() == '\t'))
                name.remove_suffix(1);
            out[index++] = name;
            start = i + 1;
        }
    }
    return out;
}

// The declaration of T: a RecordDescription, EnumDescription or VariantDescription.
template<typename T>
constexpr auto describe()
{
    return tervanix_describe(Tag<T> {});
}

template<typename T>
concept DeclaredRecord = requires { tervanix_describe(Tag<T> {}).fields; };

template<typename T>
concept DeclaredEnum = std::is_enum_v<T> && requires { tervanix_describe(Tag<T> {}).variants; };

template<typename T>
concept DeclaredVariant = is_variant_v<T> && requires { tervanix_describe(Tag<T> {}).name; };

// The names and presence rules of a declared record's fields, in declared
// order, as arrays: the part of a field table that every text reader shares.
template<typename T>
struct FieldTable {
    static constexpr auto description = describe<T>();
    static constexpr size_t count = description.field_count;

    template<size_t... I>
    static constexpr std::array<std::string_view, count> names_of(std::index_sequence<I...>)
    {
        return { std::get<I>(description.fields).name... };
    }
    template<size_t... I>
    static constexpr std::array<Presence, count> presence_of(std::index_sequence<I...>)
    {
        return { std::get<I>(description.fields).presence... };
    }

    static constexpr std::array<std::string_view, count> names = names_of(std::make_index_sequence<count> {});
    static constexpr std::array<Presence, count> presence = presence_of(std::make_index_sequence<count> {});
};

// Calls fn(field_decl) for each field of a record description, in order.
template<typename Description, typename Fn>
constexpr void for_each_field(const Description& description, Fn&& fn)
{
    std::apply([&](const auto&... fields) { (fn(fields), ...); }, description.fields);
}

template<DeclaredEnum E>
constexpr std::string_view enum_variant_name(E value)
{
    constexpr auto description = describe<E>();
    auto const index = static_cast<size_t>(value);
    return index < description.variants.size() ? description.variants[index] : std::string_view {};
}

template<DeclaredVariant V, size_t I>
constexpr std::string_view variant_alternative_name()
{
    return describe<std::variant_alternative_t<I, V>>().name;
}

} // namespace tervanix

// Declarations, written in the namespace of the declared type. Each is a
// function template (its one parameter defaulted), so a description is worked
// out only in a unit that reads, writes or prints the type: a unit that merely
// holds messages does not instantiate a tuple of fields for every record of
// every header it includes.
#define TERVANIX_RECORD(Type, ...)                                                          \
    template<typename = void>                                                               \
    constexpr auto tervanix_describe(::tervanix::Tag<Type>)                                 \
    {                                                                                       \
        using ::tervanix::field, ::tervanix::required, ::tervanix::defaulted;              \
        return ::tervanix::record_description<Type>(#Type, ::tervanix::RecordForm::named,  \
            __VA_ARGS__);                                                                   \
    }

#define TERVANIX_RECORD_NAMED(Type, Name, ...)                                              \
    template<typename = void>                                                               \
    constexpr auto tervanix_describe(::tervanix::Tag<Type>)                                 \
    {                                                                                       \
        using ::tervanix::field, ::tervanix::required, ::tervanix::defaulted;              \
        return ::tervanix::record_description<Type>(Name, ::tervanix::RecordForm::named,   \
            __VA_ARGS__);                                                                   \
    }

// A record of one unnamed value: NetId(9), SurfaceTag("hull").
#define TERVANIX_NEWTYPE(Type, member)                                                      \
    template<typename = void>                                                               \
    constexpr auto tervanix_describe(::tervanix::Tag<Type>)                                 \
    {                                                                                       \
        return ::tervanix::record_description<Type>(#Type, ::tervanix::RecordForm::newtype,\
            ::tervanix::field(#member, &Type::member));                                    \
    }

// A record of unnamed values in order: Type(1, 2).
#define TERVANIX_TUPLE(Type, ...)                                                           \
    template<typename = void>                                                               \
    constexpr auto tervanix_describe(::tervanix::Tag<Type>)                                 \
    {                                                                                       \
        using ::tervanix::field;                                                            \
        return ::tervanix::record_description<Type>(#Type, ::tervanix::RecordForm::tuple,  \
            __VA_ARGS__);                                                                   \
    }

// A record without fields, written as its bare name (a unit variant).
#define TERVANIX_UNIT(Type)                                                                 \
    template<typename = void>                                                               \
    constexpr auto tervanix_describe(::tervanix::Tag<Type>)                                 \
    {                                                                                       \
        return ::tervanix::record_description<Type>(#Type, ::tervanix::RecordForm::unit);  \
    }

// Declares a payload-free enum and its variant names in index order.
#define TERVANIX_ENUM(Type, Underlying, ...)                                                \
    enum class Type : Underlying { __VA_ARGS__ };                                           \
    template<typename = void>                                                               \
    constexpr auto tervanix_describe(::tervanix::Tag<Type>)                                 \
    {                                                                                       \
        constexpr size_t count = ::tervanix::count_names(#__VA_ARGS__);                     \
        return ::tervanix::EnumDescription<Type, count> {                                   \
            #Type, ::tervanix::split_names<count>(#__VA_ARGS__) };                          \
    }

// Declares the name of a std::variant enum; its variants are its alternatives.
#define TERVANIX_VARIANT(Type)                                                              \
    template<typename = void>                                                               \
    constexpr auto tervanix_describe(::tervanix::Tag<Type>)                                 \
    {                                                                                       \
        return ::tervanix::VariantDescription<Type> { #Type };                              \
    }
