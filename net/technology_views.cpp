/*
 * Finds a tree by a linear scan and instantiates the wire templates for the technology types.
 */
#include "net/technology_views.h"

#include "net/wire_rules.h"

namespace tervanix::net {

const TechnologyTreeView* find_technology_tree(const TechnologyView& view, TechTreeId kind)
{
    // The result points into view.trees and dangles once that vector changes.
    for (const TechnologyTreeView& tree : view.trees)
        if (tree.kind == kind)
            return &tree;
    return nullptr;
}

TERVANIX_WIRE_INSTANTIATE(TechTreeId);
TERVANIX_WIRE_INSTANTIATE(TechPrerequisiteView);
TERVANIX_WIRE_INSTANTIATE(TechnologyNodeView);
TERVANIX_WIRE_INSTANTIATE(TechnologyTreeView);
TERVANIX_WIRE_INSTANTIATE(TechnologyView);

} // namespace tervanix::net
