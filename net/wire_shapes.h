#pragma once
// Shapes that many wire records share.
//
//   Named<"Kick", ReasonBody>   a record that has the fields of another and
//                               only a name of its own (several refusals
//                               carry one reason text; several events happen
//                               at a tick and a place)
//   TERVANIX_BARE_TUPLE         a group of values that is a tuple in text:
//                               "(1.0, 2.0)", not "Vec2(1.0, 2.0)"
//   Single<"Station", StationId>  a variant that carries one value
//   Vec2, Vec3                  points and directions, f64 each
//   Unit<"Dock">                a variant without payload, printed as its name
//   CountedList<T, 64, "...">   a list refused as soon as its count passes the
//                               limit, with the type's own text
//   Box<T>                      a heap-held value that copies and compares as
//                               the value

#include "net/codec.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace tervanix::net {

// A string literal usable as a template argument; its text has static storage.
template<size_t N>
struct FixedName {
    char text[N] {};

    consteval FixedName(const char (&name)[N]) { std::copy_n(name, N, text); }
    constexpr std::string_view view() const { return { text, N - 1 }; }
};

template<FixedName Name, typename Body>
struct Named : Body {
    bool operator==(const Named&) const = default;
};

// Body's fields under the name Name.
template<FixedName Name, typename Body>
constexpr auto tervanix_describe(Tag<Named<Name, Body>>)
{
    return std::apply(
        [](auto... fields) { return record_description<Named<Name, Body>>(Name.view(), RecordForm::named, fields...); },
        describe<Body>().fields);
}

// A variant that carries one value, written as the value alone and printed as
// Name(value): Station(StationId(5)). A std::unique_ptr value is a heap-held
// payload; such values compare by what they hold.
template<FixedName Name, typename T>
struct Single {
    T value {};

    bool operator==(const Single& other) const
    {
        if constexpr (requires { value.get(); })
            return value && other.value ? *value == *other.value : value == other.value;
        else
            return value == other.value;
    }
};

template<FixedName Name, typename T>
constexpr auto tervanix_describe(Tag<Single<Name, T>>)
{
    return record_description<Single<Name, T>>(Name.view(), RecordForm::newtype, field("value", &Single<Name, T>::value));
}

// A variant without payload: its index alone on the wire, its name in text.
template<FixedName Name>
struct Unit {
    bool operator==(const Unit&) const = default;
};

template<FixedName Name>
constexpr auto tervanix_describe(Tag<Unit<Name>>)
{
    return record_description<Unit<Name>>(Name.view(), RecordForm::unit);
}

// A list whose count is checked against Limit as soon as it is read: a longer
// one fails with Message before any item is read or any memory reserved. On
// the wire and in text it is a plain list; in memory a std::vector.
template<typename T, size_t Limit, FixedName Message>
struct CountedList : std::vector<T> {
    using std::vector<T>::vector;
    static constexpr size_t limit = Limit;
    bool operator==(const CountedList&) const = default;
};

template<typename T, size_t Limit, FixedName Message>
WireStatus tervanix_wire_read(WireReader& reader, CountedList<T, Limit, Message>& out)
{
    auto const count = reader.read_count();
    if (!count) [[unlikely]]
        return std::unexpected(count.error());
    if (*count > Limit) [[unlikely]]
        return refusal(Message.text);
    out.clear();
    // A short list takes room for its whole limit, so items added later (a
    // weapon's parts on the workbench) never move it.
    constexpr size_t short_list = 8;
    out.reserve(Limit <= short_list ? Limit : static_cast<size_t>(*count));
    for (uint64_t i = 0; i < *count; ++i) {
        auto status = read_wire_into(reader, out.emplace_back());
        if (!status) [[unlikely]]
            return status;
    }
    return {};
}

template<typename T, size_t Limit, FixedName Message>
void tervanix_wire_write(WireWriter& writer, const CountedList<T, Limit, Message>& list)
{
    writer.write_len(list.size());
    for (const T& item : list)
        write_wire(writer, item);
}

template<typename T, size_t Limit, FixedName Message>
void tervanix_wire_text(std::string& out, const CountedList<T, Limit, Message>& list)
{
    out += '[';
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ", ";
        append_wire_text(out, list[i]);
    }
    out += ']';
}

// A heap-held value that copies and compares as the value it holds: the
// large parts of a request that must stay cheap to queue while the message
// that holds it can still be copied. On the wire and in text it is exactly
// the value; it is read in place first and allocated only once read whole.
template<typename T>
class Box : public std::unique_ptr<T> {
public:
    Box() = default;
    explicit Box(T value)
        : std::unique_ptr<T>(std::make_unique<T>(std::move(value)))
    {
    }
    Box(const Box& other)
        : std::unique_ptr<T>(other ? std::make_unique<T>(*other) : nullptr)
    {
    }
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other)
    {
        if (this != &other)
            this->reset(other ? new T(*other) : nullptr);
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;

    bool operator==(const Box& other) const
    {
        return *this && other ? **this == *other : (this->get() == nullptr) == (other.get() == nullptr);
    }
};

template<typename T>
WireStatus tervanix_wire_read(WireReader& reader, Box<T>& out)
{
    T value {};
    auto status = read_wire_into(reader, value);
    if (!status) [[unlikely]]
        return status;
    out = Box<T>(std::move(value));
    return {};
}

// Never called on an empty box: every box made for sending holds a value.
template<typename T>
void tervanix_wire_write(WireWriter& writer, const Box<T>& value)
{
    write_wire(writer, *value);
}

template<typename T>
void tervanix_wire_text(std::string& out, const Box<T>& value)
{
    if (value)
        append_wire_text(out, *value);
    else
        out += "null";
}

} // namespace tervanix::net

// Declares a record that is written as a bare tuple: its fields in order, and
// in text "(a, b)" with no type name.
#define TERVANIX_BARE_TUPLE(Type, ...)                                                      \
    template<typename = void>                                                               \
    constexpr auto tervanix_describe(::tervanix::Tag<Type>)                                 \
    {                                                                                       \
        using ::tervanix::field;                                                            \
        return ::tervanix::record_description<Type>("", ::tervanix::RecordForm::tuple,     \
            __VA_ARGS__);                                                                   \
    }

namespace tervanix::net {

// A point or offset in a zone's plane: x, then y.
struct Vec2 {
    double x = 0;
    double y = 0;
    bool operator==(const Vec2&) const = default;
};
TERVANIX_BARE_TUPLE(Vec2, field("x", &Vec2::x), field("y", &Vec2::y));

struct Vec3 {
    double x = 0;
    double y = 0;
    double z = 0;
    bool operator==(const Vec3&) const = default;
};
TERVANIX_BARE_TUPLE(Vec3, field("x", &Vec3::x), field("y", &Vec3::y), field("z", &Vec3::z));

TERVANIX_WIRE_EXTERN(Vec2);
TERVANIX_WIRE_EXTERN(Vec3);

} // namespace tervanix::net
