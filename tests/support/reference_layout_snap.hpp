// The straightforward snap search that the indexed one replaced: tests and benchmarks compare against it.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "canvas/layout_snap.hpp"

namespace reference_layout_snap {

// The search thins its axis values with this de-duplication, scores the resulting rectangles and
// returns the best. The first of close values stays: 10.0, 10.4 and 10.8 leave 10.0 and 10.8.
void dedupe_axis_snaps(std::vector<layout_snap::AxisSnap>& snaps);

// `index` matters only for ties: with all else equal the candidate with the lower one wins.
layout_snap::SnapCandidate evaluate_candidate_rect(const layout_snap::Rect& candidate,
                                                   layout_snap::AxisSnapKind x_kind,
                                                   layout_snap::AxisSnapKind y_kind,
                                                   const layout_snap::MoveSnapQuery& query,
                                                   std::span<const layout_snap::Rect> obstacles, std::uint64_t index);

std::optional<layout_snap::Rect> best_move_snap_candidate(std::span<const layout_snap::Rect> obstacles,
                                                          const layout_snap::MoveSnapQuery& query);

}  // namespace reference_layout_snap
