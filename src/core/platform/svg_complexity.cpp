// The bounds on what one SVG may ask librsvg to do, checked before librsvg sees the bytes: nested `use`
// references multiply, so a page of text can stand for millions of elements, which librsvg works through for
// many seconds before it gives up; and librsvg matches every selector of its stylesheets against every element
// while it loads the drawing, walking siblings and ancestors as the selector asks, with no index, so a short
// stylesheet on a flat drawing can hold a thread for minutes. Counted on libxml2's tree, without network access or
// entity substitution.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <unordered_set>

#include "platform/svg_raster.hpp"
#include "util/format.hpp"

namespace platform::svg_raster {

namespace {

struct FreeDocument {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
struct FreeText {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

std::string_view text_of(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

class ElementCounter {
public:
    explicit ElementCounter(xmlNode* root) { index_ids(root); }

    // Elements drawn from `node` down, `use` targets included, saturating just past the bound.
    std::uint64_t count(xmlNode* node) {
        if (const auto known = counted_.find(node); known != counted_.end()) return known->second;
        // A reference cycle draws nothing more (librsvg refuses it); it must not loop here.
        if (!open_.insert(node).second) return 0;
        std::uint64_t total = 1;
        for (xmlNode* child = node->children; child && total <= kSvgElementBound; child = child->next) {
            if (child->type == XML_ELEMENT_NODE) total += count(child);
        }
        if (xmlNode* target = use_target(node)) total += count(target);
        open_.erase(node);
        total = std::min<std::uint64_t>(total, kSvgElementBound + 1);
        counted_.emplace(node, total);
        return total;
    }

private:
    void index_ids(xmlNode* node) {
        for (; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) continue;
            if (xmlAttr* id = xmlHasProp(node, reinterpret_cast<const xmlChar*>("id"))) {
                std::unique_ptr<xmlChar, FreeText> value(xmlNodeListGetString(node->doc, id->children, 1));
                ids_.emplace(std::string(text_of(value.get())), node);  // the first element with an id wins
            }
            index_ids(node->children);
        }
    }

    xmlNode* use_target(xmlNode* node) const {
        if (text_of(node->name) != "use") return nullptr;
        for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
            if (text_of(attribute->name) != "href") continue;  // "href" and "xlink:href" alike
            std::unique_ptr<xmlChar, FreeText> value(xmlNodeListGetString(node->doc, attribute->children, 1));
            const std::string_view reference = text_of(value.get());
            if (!reference.starts_with('#')) return nullptr;
            const auto found = ids_.find(std::string(reference.substr(1)));
            return found == ids_.end() ? nullptr : found->second;
        }
        return nullptr;
    }

    std::unordered_map<std::string, xmlNode*> ids_;
    std::unordered_map<xmlNode*, std::uint64_t> counted_;
    std::unordered_set<xmlNode*> open_;
};

// Attribute text that one selector step reads: librsvg splits an element's class list anew for every class
// selector it tries, and reads attribute values for every attribute selector, so an element with a long class
// list costs each rule that much more. In steps: a step is about as costly as reading this many bytes.
constexpr std::uint64_t kBytesPerStep = 16;

// What trying selectors on elements costs: summed over the elements and at the costliest one.
struct ElementWeights {
    std::uint64_t sum = 0;
    std::uint64_t most = 0;

    void add(std::uint64_t weight) {
        sum += weight;
        most = std::max(most, weight);
    }
};

// The tree's shape as selector matching walks it.
struct TreeShape {
    std::uint64_t elements = 0;
    std::uint64_t widest = 0;   // most element children under one element
    std::uint64_t deepest = 0;  // most elements on a path from the root
    ElementWeights plain;       // one step each
    ElementWeights classes;     // one step, and one more per kBytesPerStep of its class list
    ElementWeights attributes;  // one step, and one more per kBytesPerStep of all its attribute values
    std::string stylesheets;    // the text of every `style` element, in document order
};

std::uint64_t text_bytes(const xmlNode* text) {
    std::uint64_t bytes = 0;
    for (; text; text = text->next) {
        if (text->content) bytes += std::strlen(reinterpret_cast<const char*>(text->content));
    }
    return bytes;
}

void measure(xmlNode* node, std::uint64_t depth, TreeShape& shape) {
    std::uint64_t siblings = 0;
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        ++siblings;
        ++shape.elements;
        shape.deepest = std::max(shape.deepest, depth);
        std::uint64_t class_bytes = 0;
        std::uint64_t attribute_bytes = 0;
        for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
            const std::uint64_t bytes = text_bytes(attribute->children);
            attribute_bytes += bytes;
            if (text_of(attribute->name) == "class") class_bytes += bytes;
        }
        shape.plain.add(1);
        shape.classes.add(1 + class_bytes / kBytesPerStep);
        shape.attributes.add(1 + attribute_bytes / kBytesPerStep);
        if (text_of(node->name) == "style" && shape.stylesheets.size() <= kSvgStylesheetBytesBound) {
            std::unique_ptr<xmlChar, FreeText> text(xmlNodeGetContent(node));
            shape.stylesheets += text_of(text.get());
        }
        measure(node->children, depth + 1, shape);
    }
    shape.widest = std::max(shape.widest, siblings);
}

// What matching one selector against one element may cost: the compound selectors it holds (those inside
// :not() and its kin included), whether it walks up the ancestors (a descendant combinator) or along the
// siblings (a general sibling combinator or a pseudo-class that counts siblings), and which attribute text it
// reads (class lists, attribute values).
struct SelectorShape {
    std::uint64_t depth = 0;
    bool walks_ancestors = false;
    bool walks_siblings = false;
    bool reads_classes = false;
    bool reads_attributes = false;

    void take_flags(const SelectorShape& inner) {
        walks_ancestors |= inner.walks_ancestors;
        walks_siblings |= inner.walks_siblings;
        reads_classes |= inner.reads_classes;
        reads_attributes |= inner.reads_attributes;
    }
};

// A forgiving reader of CSS, enough to find each rule's selectors; what it cannot read it skips, as a CSS
// parser would drop that rule.
class StylesheetReader {
public:
    explicit StylesheetReader(std::string_view text) : text_(text) {}

    // Every selector of every style rule, at-rule blocks (@media and the like) included.
    template <typename Visit>
    void each_selector(Visit&& visit) {
        rules(visit);
    }

private:
    // Rules up to the `}` that closes their block (`nesting` > 0) or the end. At the top level a stray `}` is
    // skipped, as CSS drops it and reads on.
    template <typename Visit>
    void rules(Visit& visit, std::uint64_t nesting = 0) {
        for (;;) {
            skip_space_and_comments();
            if (at_ >= text_.size()) return;
            if (text_[at_] == '}') {
                ++at_;
                if (nesting > 0) return;
                continue;
            }
            const std::size_t start = at_;
            const char stop = skip_until_any("{;}");
            const std::string_view prelude = text_.substr(start, at_ - start);
            if (stop != '{') {  // a statement (@import) or a stray declaration
                if (stop == ';') ++at_;
                continue;
            }
            ++at_;
            if (trimmed(prelude).starts_with('@')) {
                if (nesting >= kSvgSelectorDepthBound) {  // counted as too deep, unread, so no stack can overflow
                    visit(SelectorShape{kSvgSelectorDepthBound + 1, false, false});
                    skip_block();
                    continue;
                }
                rules(visit, nesting + 1);  // grouping rules hold rules; others hold declarations, read as statements
                continue;
            }
            split_list(prelude, [&](std::string_view selector) { visit(shape_of(selector, 0)); });
            skip_block();
        }
    }

    static std::string_view trimmed(std::string_view text) {
        const auto first = text.find_first_not_of(" \t\r\n\f");
        if (first == std::string_view::npos) return {};
        return text.substr(first, text.find_last_not_of(" \t\r\n\f") - first + 1);
    }

    void skip_space_and_comments() {
        while (at_ < text_.size()) {
            if (is_space(text_[at_])) {
                ++at_;
            } else if (text_.substr(at_, 2) == "/*") {
                const auto end = text_.find("*/", at_ + 2);
                at_ = end == std::string_view::npos ? text_.size() : end + 2;
            } else {
                return;
            }
        }
    }

    // Moves to the first of `stops` outside strings, comments, brackets and parentheses; 0 at the end.
    char skip_until_any(const char* stops) {
        int nesting = 0;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"' || c == '\'') {
                const auto end = text_.find(c, at_ + 1);
                at_ = end == std::string_view::npos ? text_.size() : end + 1;
                continue;
            }
            if (text_.substr(at_, 2) == "/*") {
                skip_space_and_comments();
                continue;
            }
            if (c == '(' || c == '[') ++nesting;
            if ((c == ')' || c == ']') && nesting > 0) --nesting;
            if (nesting == 0 && c != '\0' && std::strchr(stops, c)) return c;
            ++at_;
        }
        return 0;
    }

    // Past the declarations and the `}` that ends them.
    void skip_block() {
        int open = 1;
        while (open > 0) {
            const char stop = skip_until_any("{}");
            if (stop == 0) return;
            open += stop == '{' ? 1 : -1;
            ++at_;
        }
    }

    // Calls `each` with every comma-separated part of `list` that is outside parentheses and brackets.
    template <typename Each>
    static void split_list(std::string_view list, Each&& each) {
        int nesting = 0;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= list.size(); ++i) {
            const char c = i < list.size() ? list[i] : ',';
            if (c == '(' || c == '[') ++nesting;
            if ((c == ')' || c == ']') && nesting > 0) --nesting;
            if (c == ',' && nesting == 0) {
                if (const auto part = trimmed(list.substr(start, i - start)); !part.empty()) each(part);
                start = i + 1;
            }
        }
    }

    static bool is_combinator(char c) { return c == '>' || c == '+' || c == '~'; }
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

    // Counts sibling positions: every nth-* and *-of-type pseudo-class, last-child and only-child.
    static bool counts_siblings(std::string_view pseudo) {
        return pseudo.starts_with("nth-") || pseudo.ends_with("-of-type") || pseudo == "last-child" ||
               pseudo == "only-child";
    }

    // `nesting`: how many functional pseudo-classes hold the selector. Past the depth bound the selector counts
    // as too deep without being read further.
    static SelectorShape shape_of(std::string_view selector, std::uint64_t nesting) {
        SelectorShape shape;
        shape.depth = 1;
        if (nesting > kSvgSelectorDepthBound) {
            shape.depth = kSvgSelectorDepthBound + 1;
            return shape;
        }
        std::size_t i = 0;
        bool pending_space = false;
        while (i < selector.size()) {
            const char c = selector[i];
            if (is_space(c)) {
                pending_space = true;
                ++i;
                continue;
            }
            if (is_combinator(c)) {
                ++shape.depth;
                shape.walks_siblings |= c == '~';
                pending_space = false;
                ++i;
                while (i < selector.size() && is_space(selector[i])) ++i;
                continue;
            }
            if (pending_space) {  // blanks between two compounds: a descendant combinator
                ++shape.depth;
                shape.walks_ancestors = true;
                pending_space = false;
            }
            shape.reads_classes |= c == '.';
            shape.reads_attributes |= c == '[';
            if (c == '[' || c == '"' || c == '\'') {
                const char close = c == '[' ? ']' : c;
                const auto end = selector.find(close, i + 1);
                i = end == std::string_view::npos ? selector.size() : end + 1;
                continue;
            }
            if (c == ':') {
                std::size_t name_end = i + 1;
                while (name_end < selector.size() && selector[name_end] == ':') ++name_end;
                const std::size_t name_start = name_end;
                while (name_end < selector.size() &&
                       (std::isalnum(static_cast<unsigned char>(selector[name_end])) || selector[name_end] == '-' ||
                        selector[name_end] == '_')) {
                    ++name_end;
                }
                std::string pseudo(selector.substr(name_start, name_end - name_start));
                std::transform(pseudo.begin(), pseudo.end(), pseudo.begin(),
                               [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
                shape.walks_siblings |= counts_siblings(pseudo);
                i = name_end;
                if (i < selector.size() && selector[i] == '(') {
                    const std::size_t close = matching_parenthesis(selector, i);
                    const std::string_view argument = selector.substr(i + 1, close - i - 1);
                    // :not(), :is() and the like hold selectors; nth-*() holds a formula, whose + is no combinator.
                    if (!pseudo.starts_with("nth-") && pseudo != "lang" && pseudo != "dir") {
                        split_list(argument, [&](std::string_view inner) {
                            const SelectorShape inside = shape_of(inner, nesting + 1);
                            shape.depth += inside.depth;
                            shape.take_flags(inside);
                        });
                        shape.depth += 1;  // the nesting itself
                    }
                    i = close + (close < selector.size() ? 1 : 0);
                }
                continue;
            }
            ++i;
        }
        return shape;
    }

    static std::size_t matching_parenthesis(std::string_view text, std::size_t open) {
        int nesting = 0;
        for (std::size_t i = open; i < text.size(); ++i) {
            if (text[i] == '(') ++nesting;
            if (text[i] == ')' && --nesting == 0) return i;
        }
        return text.size();
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// librsvg's cost of the stylesheets, in selector steps: every selector tried on every element, each try one step
// and more for the attribute text it reads, times the ancestors and the siblings it may walk (each walked element
// taken as the costliest one). Measured on librsvg 2.54, a step costs at most about 50 ns (a plain class selector,
// where the fixed cost of a try dominates); walks cost less a step.
util::Status check_stylesheets(const TreeShape& shape) {
    if (shape.stylesheets.size() > kSvgStylesheetBytesBound) {
        return util::fail(
            util::format("SVG is too complex: more than {} bytes of stylesheets", kSvgStylesheetBytesBound));
    }
    std::uint64_t steps = 0;
    bool too_deep = false;
    StylesheetReader(shape.stylesheets).each_selector([&](const SelectorShape& selector) {
        too_deep |= selector.depth > kSvgSelectorDepthBound;
        const ElementWeights& tried = selector.reads_attributes ? shape.attributes
                                      : selector.reads_classes  ? shape.classes
                                                                : shape.plain;
        const std::uint64_t ancestors = selector.walks_ancestors ? shape.deepest : 0;
        const std::uint64_t siblings = selector.walks_siblings ? shape.widest : 0;
        const std::uint64_t walked = saturating_multiply(1 + ancestors, 1 + siblings) - 1;
        steps = saturating_add(steps, tried.sum);
        steps = saturating_add(steps, saturating_multiply(saturating_multiply(walked, tried.most), shape.elements));
    });
    if (too_deep) {
        return util::fail(
            util::format("SVG is too complex: a selector deeper than {} compound selectors", kSvgSelectorDepthBound));
    }
    if (steps > kSvgSelectorStepBound) {
        return util::fail(util::format("SVG is too complex: more than {} selector steps to match its stylesheets",
                                       kSvgSelectorStepBound));
    }
    return {};
}

}  // namespace

util::Status check_svg_complexity(std::span<const std::uint8_t> svg) {
    if (svg.size() > static_cast<std::size_t>(INT_MAX)) return util::fail(std::string("SVG is too large"));
    // No network, no entity substitution, no DTD loading, and libxml2's default size and depth limits.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, FreeDocument> document(
        xmlReadMemory(reinterpret_cast<const char*>(svg.data()), static_cast<int>(svg.size()), nullptr, nullptr,
                      options));
    // Bytes libxml2 cannot read are left to librsvg, whose message the caller reports.
    if (!document) return {};
    xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root) return {};
    ElementCounter counter(root);
    if (counter.count(root) > kSvgElementBound) {
        return util::fail(util::format("SVG is too complex: more than {} elements once its references are expanded",
                                       kSvgElementBound));
    }
    TreeShape shape;
    measure(root, 1, shape);
    return check_stylesheets(shape);
}

}  // namespace platform::svg_raster
