#pragma once
// The container kinds that the RON reader and writer both tell apart by type.

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace tervanix::ron::detail {

// std::vector: a list [a, b].
template<typename T>
struct IsVector : std::false_type { };
template<typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type { };

// std::map keyed by std::string: a map {"key": value}.
template<typename T>
struct IsStringMap : std::false_type { };
template<typename V, typename C, typename A>
struct IsStringMap<std::map<std::string, V, C, A>> : std::true_type { };

// std::array: a fixed group (a, b, c).
template<typename T>
struct IsArray : std::false_type { };
template<typename T, size_t N>
struct IsArray<std::array<T, N>> : std::true_type { };

// std::tuple and std::pair: a fixed group of mixed types (a, b).
template<typename T>
struct IsTuple : std::false_type { };
template<typename... Ts>
struct IsTuple<std::tuple<Ts...>> : std::true_type { };
template<typename A, typename B>
struct IsTuple<std::pair<A, B>> : std::true_type { };

} // namespace tervanix::ron::detail
