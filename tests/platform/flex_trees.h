// Random flex trees for comparing our layout with a browser's: a seeded generator over every
// layout property the framework offers, the trees as elements, as an HTML page laid out by
// headless Chromium, and as JSON; plus the simpler variants of a tree for shrinking a mismatch.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>
#include "platform/ui/testing.h"

namespace flex_trees {

struct Tree {
    ui::Style style;
    std::vector<Tree> children;
};

// Every tree is laid out as the only child of a column of this size that aligns it to the start.
inline constexpr ui::Size window{600, 600};

Tree random_tree(std::uint64_t seed);

nlohmann::ordered_json to_json(const Tree&);
Tree from_json(const nlohmann::ordered_json&);

// One frame per node in document order (the node, then its children), relative to the window.
using Frames = std::vector<ui::Bounds>;

Frames our_frames(ui::testing::Harness&, const Tree&);

// The browser on PATH (or $WEZ_CHROMIUM); empty when there is none.
std::string chromium_path();
// Lays the trees out in headless Chromium, a few processes at a time.
std::expected<std::vector<Frames>, std::string> chromium_frames(std::span<const Tree>);

// The first node whose frame differs by more than the tolerance, if any.
std::optional<std::size_t> first_difference(const Frames& ours, const Frames& reference, float tolerance = 0.01f);

// Trees one step simpler: a subtree removed, or one property back to its default.
std::vector<Tree> simpler(const Tree&);

std::size_t count_nodes(const Tree&);

} // namespace flex_trees
