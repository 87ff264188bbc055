// Our flex layout against a browser's: random trees over every layout property, laid out by us
// and by headless Chromium, frames compared to 0.01 points. A mismatch is shrunk to its
// smallest tree and printed as JSON, ready to become a fixed case below.
#include "tests/platform/flex_trees.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <fmt/format.h>

namespace {

using flex_trees::Frames;
using flex_trees::Tree;

// WEZ_FLEX_SEEDS (comma separated) and WEZ_FLEX_TREES (per seed) lengthen the run.
std::vector<std::uint64_t> seeds() {
    // Unset and empty both mean the single seed 1. "3,7" gives {3, 7}, run in that order. An item
    // that doesn't start with a number makes stoull throw, which ends the calling test as failed.
    const char* text = std::getenv("WEZ_FLEX_SEEDS");
    std::stringstream list(text && *text ? text : "1");
    std::vector<std::uint64_t> out;
    for (std::string item; std::getline(list, item, ',');) out.push_back(std::stoull(item));
    return out;
}

std::size_t trees_per_seed() {
    const char* text = std::getenv("WEZ_FLEX_TREES");
    return text && *text ? std::stoul(text) : 1500;
}

// How many mismatches are shown, and how many of those shrunk first (WEZ_FLEX_SHRINK).
constexpr std::size_t shown = 4;
// Counts from the front of the sorted examples, so the smallest trees are shrunk. 0 prints every
// example as generated, and values above `shown` add nothing because the list is cut first.
std::size_t shrunk() {
    const char* text = std::getenv("WEZ_FLEX_SHRINK");
    return text && *text ? std::stoul(text) : 1;
}

// `node` indexes both frame lists, which belong to exactly this tree. Replace all four together,
// as shrink() does, or describe() would print frames of another tree.
struct Mismatch {
    Tree tree;
    std::size_t node;
    Frames ours, reference;
};

std::string describe(const Mismatch& m) {
    const auto& a = m.ours[m.node];
    const auto& b = m.reference.at(m.node);
    return fmt::format("{}\nnode {} (document order): ours ({}, {}, {} x {}), chromium ({}, {}, {} x {})",
                       flex_trees::to_json(m.tree).dump(), m.node, a.origin.x, a.origin.y, a.size.width, a.size.height,
                       b.origin.x, b.origin.y, b.size.width, b.size.height);
}

// Mismatches among the trees, laid out by both engines.
std::expected<std::vector<Mismatch>, std::string> compare(ui::testing::Harness& harness, std::vector<Tree> trees) {
    // All trees go to the browser in one call, and its answer is indexed by the tree's position. A
    // browser error fails the whole comparison, so an empty result means that every tree agreed.
    auto reference = flex_trees::chromium_frames(trees);
    if (!reference) return std::unexpected(reference.error());
    std::vector<Mismatch> found;
    for (std::size_t i = 0; i < trees.size(); ++i) {
        Frames ours = flex_trees::our_frames(harness, trees[i]);
        // Only the first differing node is kept. Trees and frames are moved out just for
        // mismatches, and `found` keeps the input order, which shrink() relies on.
        if (auto node = flex_trees::first_difference(ours, (*reference)[i]))
            found.push_back({std::move(trees[i]), *node, std::move(ours), std::move((*reference)[i])});
    }
    return found;
}

// Takes simpler variants while one still mismatches.
Mismatch shrink(ui::testing::Harness& harness, Mismatch m) {
    // Greedy descent: each round sends all variants of the current tree through compare() at once.
    // The cap of 60 bounds the browser calls, so a result that reaches it may still be reducible.
    for (int round = 0; round < 60; ++round) {
        auto worse = compare(harness, flex_trees::simpler(m.tree));
        // A browser error ends the search just as running out of mismatching variants does. Either
        // way `m` is still the last tree known to mismatch, so the caller always gets a real
        // example.
        if (!worse || worse->empty()) break;
        // The front is the earliest mismatching variant in the order simpler() lists them. Its
        // node and frames come along, since the old ones don't fit the smaller tree.
        m = std::move(worse->front());
    }
    return m;
}

// Trees where engines classically go wrong, with Chromium's frames in document order.
struct ClassicCase {
    // The views point at string literals, so they stay valid. `frames` lists the root first, then
    // each child followed by its own descendants.
    std::string_view name, tree;
    std::vector<ui::Bounds> frames;
};
const std::vector<ClassicCase>& classic_cases() {
    // Some of the sums: with the min clamp, 300 would split 150/150, but the second child needs
    // 200 and leaves 100. In the weighted shrink the overflow is 100 and the weights are 200 and
    // 100 - 40 = 60, so the first child loses 100 * 200 / 260 = 76.9231. Shrink factors of 0.25 +
    // 0.25 remove only half of an overflow of 100, 25 from each child. The absolute child takes no
    // room in the row: it is centred alone at (200 - 20) / 2 = 90, its sibling at 80.
    static const std::vector<ClassicCase> cases = {
        {"grow with a min clamp",
         R"({"direction":"row","width":300,"height":20,"children":[{"basis":0,"grow":1},{"basis":0,"grow":1,"min_width":200}]})",
         {{{0, 0}, {300, 20}}, {{0, 0}, {100, 20}}, {{100, 0}, {200, 20}}}},
        {"shrink weighted by the basis inside the padding",
         R"({"direction":"row","width":200,"height":10,"children":[{"basis":200},{"basis":100,"padding":[0,20,0,20]}]})",
         {{{0, 0}, {200, 10}}, {{0, 0}, {123.0769f, 10}}, {{123.0769f, 0}, {76.9231f, 10}}}},
        {"shrink factors below 1 in sum keep part of the overflow",
         R"({"direction":"row","width":100,"height":10,"children":[{"basis":100,"shrink":0.25},{"basis":100,"shrink":0.25}]})",
         {{{0, 0}, {100, 10}}, {{0, 0}, {75, 10}}, {{75, 0}, {75, 10}}}},
        {"the content is the automatic minimum",
         R"({"direction":"row","width":100,"height":10,"children":[{"basis":0,"children":[{"width":80}]},{"width":100}]})",
         {{{0, 0}, {100, 10}}, {{0, 0}, {80, 10}}, {{0, 0}, {80, 0}}, {{80, 0}, {20, 10}}}},
        {"nested stretch",
         R"({"width":200,"height":100,"children":[{"children":[{"direction":"row","height":30,"children":[{"grow":1}]}]}]})",
         {{{0, 0}, {200, 100}}, {{0, 0}, {200, 30}}, {{0, 0}, {200, 30}}, {{0, 0}, {200, 30}}}},
        {"percent of a padded parent",
         R"({"direction":"row","width":200,"height":100,"padding":[20,20,20,20],"children":[{"width":"50%","height":"50%"}]})",
         {{{0, 0}, {200, 100}}, {{20, 20}, {80, 30}}}},
        {"percent of an indefinite height is auto",
         R"({"direction":"row","width":200,"align_items":"start","children":[{"children":[{"height":"50%","children":[{"height":30}]}]}]})",
         {{{0, 0}, {200, 30}}, {{0, 0}, {0, 30}}, {{0, 0}, {0, 30}}, {{0, 0}, {0, 30}}}},
        {"percent of a height settled by flexing",
         R"({"direction":"row","width":200,"children":[{"height":"50%","children":[{"height":30}]}]})",
         {{{0, 0}, {200, 30}}, {{0, 0}, {0, 15}}, {{0, 0}, {0, 15}}}},
        {"absolute at its static position",
         R"({"direction":"row","width":200,"height":100,"justify":"center","align_items":"end",)"
         R"("children":[{"absolute":true,"width":20,"height":10},{"width":40,"height":40}]})",
         {{{0, 0}, {200, 100}}, {{90, 90}, {20, 10}}, {{80, 60}, {40, 40}}}},
        {"padding larger than the width",
         R"({"children":[{"width":10,"height":5,"padding":[10,15,10,15]}]})",
         {{{0, 0}, {30, 20}}, {{0, 0}, {30, 20}}}},
    };
    return cases;
}

TEST(FlexReference, ClassicCasesGiveChromiumsFrames) {
    // This test uses the stored frames, so it runs without a browser. One harness serves all
    // cases.
    ui::testing::Harness harness(flex_trees::window);
    for (const auto& c : classic_cases()) {
        SCOPED_TRACE(c.name);
        Frames ours = flex_trees::our_frames(harness, flex_trees::from_json(nlohmann::ordered_json::parse(c.tree)));
        auto differs = flex_trees::first_difference(ours, c.frames);
        // Going on after a match or a failure reports every broken case in one run.
        if (!differs) continue;
        const auto& got = ours[*differs];
        ADD_FAILURE() << fmt::format("node {}: ({}, {}, {} x {})", *differs, got.origin.x, got.origin.y, got.size.width,
                                     got.size.height);
    }
}

// WEZ_FLEX_TREE='<json>' compares that one tree and prints every frame of both.
void print_one(ui::testing::Harness& harness, const std::string& json) {
    Tree tree = flex_trees::from_json(nlohmann::ordered_json::parse(json));
    auto reference = flex_trees::chromium_frames(std::span(&tree, 1));
    // ASSERT_TRUE returns from the enclosing function, so this helper has to return void. It stops
    // here before the missing reference is read.
    ASSERT_TRUE(reference) << reference.error();
    Frames ours = flex_trees::our_frames(harness, tree);
    // Prints without judging: differing frames don't fail the test in this mode.
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const auto& a = ours[i];
        const auto& b = (*reference)[0][i];
        std::cout << fmt::format("node {}: ours ({}, {}, {} x {}), chromium ({}, {}, {} x {})\n", i, a.origin.x,
                                 a.origin.y, a.size.width, a.size.height, b.origin.x, b.origin.y, b.size.width,
                                 b.size.height);
    }
}

TEST(FlexReference, RandomTreesMatchChromium) {
    // A missing browser is a failure, not a skip, so the comparison can't drop out unnoticed.
    if (flex_trees::chromium_path().empty()) GTEST_FAIL() << "chromium is needed: scripts/setup installs it";
    ui::testing::Harness harness(flex_trees::window);
    // A single tree replaces the whole run, classic cases included.
    if (const char* one = std::getenv("WEZ_FLEX_TREE"); one && *one) return print_one(harness, one);
    std::size_t compared = 0, mismatched = 0, nodes = 0;
    std::vector<Mismatch> examples;
    std::vector<Tree> classic;
    // The classic trees are also laid out by the live browser; their stored frames aren't
    // consulted here. These mismatches are reported in full and stay out of the totals below.
    for (const auto& c : classic_cases())
        classic.push_back(flex_trees::from_json(nlohmann::ordered_json::parse(c.tree)));
    auto classic_found = compare(harness, classic);
    ASSERT_TRUE(classic_found) << classic_found.error();
    for (auto& m : *classic_found) ADD_FAILURE() << "a classic case:\n" << describe(m);
    for (auto seed : seeds()) {
        std::vector<Tree> trees;
        // Each tree has its own seed: seed 1 covers 1000003 to 1001502 by default, seed 2 starts
        // at 2000006. Neighbouring seeds share no trees up to 1000003 trees per seed.
        for (std::size_t i = 0; i < trees_per_seed(); ++i)
            trees.push_back(flex_trees::random_tree(seed * 1'000'003 + i));
        // Counted now because compare() takes the trees over.
        for (const auto& t : trees) nodes += flex_trees::count_nodes(t);
        auto found = compare(harness, std::move(trees));
        ASSERT_TRUE(found) << found.error();
        compared += trees_per_seed();
        mismatched += found->size();
        std::cout << fmt::format("seed {}: {} trees, {} mismatches\n", seed, trees_per_seed(), found->size());
        for (auto& m : *found) examples.push_back(std::move(m));
    }
    std::cout << fmt::format("{} trees ({} nodes) compared with chromium, {} mismatches\n", compared, nodes,
                             mismatched);
    // Smallest first, so that the cut keeps the easiest trees to read and shrinking starts from
    // the least work.
    std::ranges::sort(examples, {}, [](const Mismatch& m) { return flex_trees::count_nodes(m.tree); });
    if (examples.size() > shown) examples.resize(shown);
    for (std::size_t i = 0; i < examples.size(); ++i)
        ADD_FAILURE() << (i < shrunk() ? "smallest form of a mismatching tree:\n" : "a mismatching tree:\n")
                      << describe(i < shrunk() ? shrink(harness, std::move(examples[i])) : examples[i]);
    // Checks the full count, including mismatches beyond the few printed.
    EXPECT_EQ(mismatched, 0u);
}

} // namespace
