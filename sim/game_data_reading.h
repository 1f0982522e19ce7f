#pragma once
// The reading and indexing steps that every game data file shares. Included
// only by the sim readers' .cpp files, where the templates are instantiated.

#include "common/error.h"
#include "platform/ron/ron_reader.h"
#include "sim/game_data_files.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tervanix::sim::detail {

// Reads one game data text whole into a Root: the game data notation with no
// extension switched on (the text may switch some on itself) and a nesting
// limit of 128, nothing but white space and comments after the root value.
// A reading error becomes `context` over the positioned RON message.
template<typename Root>
Result<Root> read_game_data_text(std::string_view text, std::string_view context)
{
    ron::ReadResult<Root> root = ron::read_text<Root>(text, ron::ReadSettings::game_data());
    if (!root)
        return std::unexpected(ron::to_error(root.error()).context(std::string(context)));
    return *std::move(root);
}

// "parsing hulls.ron" for the catalogue file of that name.
inline std::string parsing_line(std::string_view file_name) { return "parsing " + std::string(file_name); }

// Moves each definition, in list order, into a shared holder keyed by a copy
// of its id. A later definition with an id already present replaces the
// earlier one, which is released; the stored key stays.
template<typename Def>
DefMap<Def> index_defs(std::vector<Def>&& defs)
{
    DefMap<Def> map;
    if (!defs.empty())
        map.reserve(defs.size());
    for (Def& def : defs) {
        std::string key = def.id;
        std::shared_ptr<const Def> holder = std::make_shared<Def>(std::move(def));
        map.insert_or_assign(std::move(key), std::move(holder));
    }
    std::vector<Def>().swap(defs);
    return map;
}

} // namespace tervanix::sim::detail
