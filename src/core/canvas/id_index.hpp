// Where each id sits in one of the canvas's lists, so that a lookup by id costs a hash probe instead of a walk
// over thousands of images. The lists stay plain public vectors, so the positions are hints: every answer is
// checked against the list, and a stale or missing hint falls back to the walk, which re-learns the positions.
// A list changed behind the index's back costs time, never a wrong answer. Main (UI) thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace canvas {

class IdIndex {
public:
    // The position of the first element whose id is `id`, or `list.size()` when none has it.
    template <class List, class IdOf>
    std::size_t find(const List& list, std::int64_t id, IdOf id_of) {
        if (const auto hint = positions_.find(id); hint != positions_.end()) {
            if (hint->second < list.size() && id_of(list[hint->second]) == id) return hint->second;
        }
        std::size_t at = 0;
        while (at < list.size() && id_of(list[at]) != id) ++at;
        if (at == list.size()) return at;
        // Found by the walk: the list moved since the positions were learnt, so learn them all again.
        relearn(list, id_of);
        return at;
    }

    template <class List, class IdOf>
    void relearn(const List& list, IdOf id_of) {
        positions_.clear();
        positions_.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) positions_.try_emplace(id_of(list[i]), i);
    }

    void clear() { positions_.clear(); }

private:
    std::unordered_map<std::int64_t, std::size_t> positions_;
};

}  // namespace canvas
