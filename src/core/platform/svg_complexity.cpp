// The bound on what one SVG may ask librsvg to draw, checked before librsvg sees the bytes: nested `use`
// references multiply, so a page of text can stand for millions of elements, which librsvg works through for
// many seconds before it gives up. Counted on libxml2's tree, without network access or entity substitution.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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
    return {};
}

}  // namespace platform::svg_raster
