// What a layer that repaints its changes asks for: the columns around a change each
// once.

#include "eqeditor/GraphSubscriptions.h"

#include <gtest/gtest.h>

namespace graph_repaint_areas_test
{

TEST (GraphRepaintAreas, ColumnsAroundChangesComeOnceEachInOrder)
{
    const std::vector<bool> changed { false, true, true, false, false, false, true, false, false, true };
    std::vector<int> included;
    graph::forColumnsAroundChanges ((int) changed.size(), [&] (int x) { return (bool) changed[(size_t) x]; },
                                    [&] (int k) { included.push_back (k); });

    EXPECT_EQ (included, (std::vector<int> { 0, 1, 2, 3, 5, 6, 7, 8, 9, 10 }));
}

} // namespace graph_repaint_areas_test
