#pragma once
// Lambdas joined into one visitor, for std::visit over a variant:
//
//     std::visit(Overloaded { [](A const& a) { ... }, [](B const& b) { ... } }, message);

namespace tervanix {

template<typename... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

} // namespace tervanix
