// Breadth-first search: discovery order and numbering, depth limits, repeated and cyclic items,
// and laziness of the neighbour function.
#include "util/Searcher.h"

#include <gtest/gtest.h>

#include <map>
#include <ranges>
#include <stdexcept>
#include <string>
#include <vector>

using halvorn::Searcher;

namespace {

// A small directed graph with a cycle (d -> a) and a shared child (e under b and c).
const std::map<std::string, std::vector<std::string>> kGraph = {
    {"a", {"b", "c"}}, {"b", {"d", "e"}}, {"c", {"e", "f"}}, {"d", {"a"}}, {"e", {}}, {"f", {"g"}}, {"g", {}},
};

std::vector<std::string> neighbours(const std::string& v) {
  auto it = kGraph.find(v);
  return it == kGraph.end() ? std::vector<std::string>{} : it->second;
}

// "value:index:depth:parent" per node, "-" for no parent.
template <class Seq>
std::vector<std::string> describe(const Seq& seq) {
  std::vector<std::string> out;
  for (const auto& n : seq)
    out.push_back(n.Value + ":" + std::to_string(n.Index) + ":" + std::to_string(n.Depth) + ":" +
                  (n.Parent ? n.Parent->Value : std::string("-")));
  return out;
}

static_assert(std::input_iterator<halvorn::BreadthFirstSequence<int>::iterator>);
static_assert(std::ranges::input_range<halvorn::BreadthFirstSequence<int>>);

TEST(SearcherTest, DiscoversLevelByLevelAndNumbersInOrder) {
  EXPECT_EQ(describe(Searcher::BreadthFirst<std::string>({"a"}, neighbours, -1)),
            (std::vector<std::string>{"a:0:0:-", "b:1:1:a", "c:2:1:a", "d:3:2:b", "e:4:2:b", "f:5:2:c", "g:6:3:f"}));
}

TEST(SearcherTest, MaxDepthBoundsTheSearch) {
  struct Case {
    int32_t maxDepth;
    std::vector<std::string> values;
    int expansions;  // nodes whose neighbours were asked for: only those below the limit
  };
  const Case cases[] = {
      {0, {"a", "f"}, 0},
      {1, {"a", "f", "b", "c", "g"}, 2},
      {2, {"a", "f", "b", "c", "g", "d", "e"}, 5},
      {-1, {"a", "f", "b", "c", "g", "d", "e"}, 7},
      {-5, {"a", "f", "b", "c", "g", "d", "e"}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxDepth);
    std::vector<std::string> values;
    int expansions = 0;
    auto counting = [&](const std::string& v) {
      ++expansions;
      return neighbours(v);
    };
    for (const auto& n : Searcher::BreadthFirst<std::string>({"a", "f"}, counting, c.maxDepth)) {
      values.push_back(n.Value);
      EXPECT_TRUE(c.maxDepth < 0 || n.Depth <= c.maxDepth);
    }
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(expansions, c.expansions);
  }
}

TEST(SearcherTest, RepeatedStartItemsComeOutOnce) {
  const auto seq = Searcher::BreadthFirst<std::string>({"e", "g", "e", "g"}, neighbours, -1);
  EXPECT_EQ(describe(seq), (std::vector<std::string>{"e:0:0:-", "g:1:0:-"}));
  // A start item reached again from another start item keeps its start node.
  EXPECT_EQ(describe(Searcher::BreadthFirst<std::string>({"f", "g"}, neighbours, -1)),
            (std::vector<std::string>{"f:0:0:-", "g:1:0:-"}));
  EXPECT_TRUE(describe(Searcher::BreadthFirst<std::string>({}, neighbours, -1)).empty());
}

TEST(SearcherTest, ParentChainsLeadBackToAStartItem) {
  std::shared_ptr<const halvorn::SearchNode<std::string>> g;
  {
    const auto seq = Searcher::BreadthFirst<std::string>({"a"}, neighbours, -1);
    for (auto it = seq.begin(); it != seq.end(); ++it)
      if (it->Value == "g") g = it.node();
  }
  ASSERT_TRUE(g);  // the node outlives the sequence and its reading
  std::vector<std::string> path;
  for (auto n = g; n; n = n->Parent) path.push_back(n->Value);
  EXPECT_EQ(path, (std::vector<std::string>{"g", "f", "c", "a"}));
}

TEST(SearcherTest, NeighboursAreAskedOnlyAfterANodeIsReadPast) {
  std::vector<int> asked;
  auto seq = Searcher::BreadthFirst<int>(
      {1},
      [&](const int& v) {
        asked.push_back(v);
        return std::vector<int>{v * 2, v * 2 + 1};  // an infinite binary tree
      },
      -1);
  auto it = seq.begin();
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(it->Value, 1);
  ++it;
  EXPECT_EQ(asked, (std::vector<int>{1}));
  EXPECT_EQ(it->Value, 2);
  ++it;
  ++it;
  EXPECT_EQ(it->Value, 4);
  EXPECT_EQ(it->Index, 3);
  EXPECT_EQ(asked, (std::vector<int>{1, 2, 3}));

  // Each reading starts afresh with its own visited set.
  asked.clear();
  int count = 0;
  for (const auto& n : seq) {
    if (++count == 7) {
      EXPECT_EQ(n.Value, 7);
      EXPECT_EQ(n.Depth, 2);
      break;
    }
  }
  EXPECT_EQ(asked, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(SearcherTest, AnExpanderErrorLeavesThroughTheIncrement) {
  auto seq = Searcher::BreadthFirst<int>(
      {1},
      [](const int& v) -> std::vector<int> {
        if (v == 2) throw std::runtime_error("no neighbours");
        return {2, 3};
      },
      -1);
  auto it = seq.begin();
  ++it;
  EXPECT_EQ(it->Value, 2);
  EXPECT_THROW(++it, std::runtime_error);
}

}  // namespace
