// Most of a large page is this data, so every field that can be derived is
// left out: the links (from the shape), the inner labels and the keys (from
// their numbering), zero losses and lifts. A node then costs a shape
// character, its placement and, for a leaf, its label.

#include "outputs/HtmlPageData.h"

#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "outputs/HtmlText.h"
#include "outputs/SpeciesBranchCounts.h"

namespace trirec {
namespace {

void AppendString(std::string_view text, std::string* out) {
  std::string json;
  json.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '"': json += "\\\""; break;
      case '\\': json += "\\\\"; break;
      case '\t': json += "\\t"; break;
      case '\n': json += "\\n"; break;
      default: json += c;
    }
  }
  // The string's own quotes stay as they are (element text may hold them);
  // a quote inside it is now \" and becomes \&quot;, which the page's
  // parser turns back into \" before the script reads it.
  *out += '"';
  *out += EscapeHtml(json);
  *out += '"';
}

void AppendNumber(long long value, std::string* out) {
  *out += std::to_string(value);
}

void AppendKey(const char* name, std::string* out) {
  *out += ",\"";
  *out += name;
  *out += "\":";
}

// The shape's links: each inner node's children are the last two nodes
// still open when it comes, in post-order.
bool LinksFollowTheShape(const ViewTree& tree) {
  std::vector<int> open;
  const int count = static_cast<int>(tree.nodes.size());
  for (int i = 0; i < count; ++i) {
    const ViewNode& n = tree.nodes[i];
    if (n.left < 0 && n.right < 0) {
      open.push_back(i);
      continue;
    }
    if (open.size() < 2 || open[open.size() - 2] != n.left ||
        open.back() != n.right) {
      return false;
    }
    open.pop_back();
    open.back() = i;
  }
  if (open.size() != 1 || open[0] != count - 1) return false;
  for (int i = 0; i < count; ++i) {
    const ViewNode& n = tree.nodes[i];
    for (int child : {n.left, n.right}) {
      if (child >= 0 && tree.nodes[child].parent != i) return false;
    }
  }
  return tree.nodes[count - 1].parent < 0;
}

std::string ReportInnerLabel(char letter, const ViewTree& tree, int i) {
  const ViewNode& n = tree.nodes[i];
  const int count = static_cast<int>(tree.nodes.size());
  if (n.left < 0 || n.left >= count || n.right < 0 || n.right >= count) {
    return {};
  }
  return letter + std::to_string(n.key) + "_" +
         std::to_string(tree.nodes[n.left].key) + "_" +
         std::to_string(tree.nodes[n.right].key);
}

template <typename Value>
void AppendSparse(const char* name, const std::vector<std::pair<int, Value>>& items,
                  std::string* out) {
  if (items.empty()) return;
  AppendKey(name, out);
  *out += '[';
  bool first = true;
  for (const auto& [index, value] : items) {
    if (!first) *out += ',';
    first = false;
    AppendNumber(index, out);
    *out += ',';
    if constexpr (std::is_same_v<Value, std::string>) {
      AppendString(value, out);
    } else {
      AppendNumber(value, out);
    }
  }
  *out += ']';
}

// The fields every tree has: name, shape, leaf labels, keys, inner labels
// that are not the report's, links when the shape does not give them,
// losses and supports.
void AppendTreeFields(char letter, const ViewTree& tree, std::string* out) {
  const int count = static_cast<int>(tree.nodes.size());
  *out += "{\"n\":";
  // Trees go by their one name (the rec files' and the table's tree_name);
  // the path that the report's lines name follows when it differs.
  const bool named = !tree.shortName.empty() && tree.shortName != tree.name;
  AppendString(named ? tree.shortName : tree.name, out);
  if (named) {
    AppendKey("q", out);
    AppendString(tree.name, out);
  }
  const bool shaped = count > 0 && LinksFollowTheShape(tree);
  AppendKey("s", out);
  *out += '"';
  for (const ViewNode& n : tree.nodes) {
    const int event = n.event >= 0 && n.event < 10 ? n.event : 0;
    *out += static_cast<char>((n.IsLeaf() ? 'a' : '0') + event);
  }
  *out += '"';
  if (!shaped) {
    for (const auto& [name, member] :
         {std::pair{"P", &ViewNode::parent}, std::pair{"lc", &ViewNode::left},
          std::pair{"rc", &ViewNode::right}}) {
      AppendKey(name, out);
      *out += '[';
      for (int i = 0; i < count; ++i) {
        if (i > 0) *out += ',';
        AppendNumber(tree.nodes[i].*member, out);
      }
      *out += ']';
    }
  }
  AppendKey("l", out);
  *out += '[';
  bool first = true;
  std::vector<std::pair<int, std::string>> innerLabels;
  for (int i = 0; i < count; ++i) {
    const ViewNode& n = tree.nodes[i];
    if (n.IsLeaf()) {
      if (!first) *out += ',';
      first = false;
      AppendString(n.label, out);
    } else if (n.label != ReportInnerLabel(letter, tree, i)) {
      innerLabels.emplace_back(i, n.label);
    }
  }
  *out += ']';
  AppendSparse("x", innerLabels, out);
  bool counting = true;
  for (int i = 0; i < count && counting; ++i) {
    counting = tree.nodes[i].key == tree.nodes[0].key + i;
  }
  if (count > 0 && counting) {
    AppendKey("k", out);
    AppendNumber(tree.nodes[0].key, out);
  } else {
    AppendKey("K", out);
    *out += '[';
    for (int i = 0; i < count; ++i) {
      if (i > 0) *out += ',';
      AppendNumber(tree.nodes[i].key, out);
    }
    *out += ']';
  }
  std::vector<std::pair<int, long long>> losses;
  for (int i = 0; i < count; ++i) {
    if (tree.nodes[i].losses != 0) losses.emplace_back(i, tree.nodes[i].losses);
  }
  AppendSparse("o", losses, out);
  bool supported = false;
  for (const ViewNode& n : tree.nodes) supported = supported || !n.support.empty();
  if (supported) {
    AppendKey("u", out);
    *out += '[';
    for (int i = 0; i < count; ++i) {
      if (i > 0) *out += ',';
      AppendString(tree.nodes[i].support, out);
    }
    *out += ']';
  }
  if (!tree.optimalCount.empty()) {
    AppendKey("c", out);
    AppendString(tree.optimalCount, out);
  }
}

// The branch figures of the overview, as flat [node, gene duplications,
// gene losses, domain duplications, domain transfers, ...] for the nodes
// whose figures are not all zero.
void AppendSpecies(const RunView& view, std::string* out) {
  AppendTreeFields('S', view.species, out);
  const std::vector<BranchCounts> counts = CountSpeciesBranches(view);
  AppendKey("bc", out);
  *out += '[';
  bool first = true;
  for (size_t i = 0; i < counts.size(); ++i) {
    const BranchCounts& c = counts[i];
    if (c.duplications == 0 && c.losses == 0 && c.domainDuplications == 0 &&
        c.domainTransfers == 0) {
      continue;
    }
    if (!first) *out += ',';
    first = false;
    AppendNumber(static_cast<long long>(i), out);
    for (const Count value : {c.duplications, c.losses, c.domainDuplications,
                              c.domainTransfers}) {
      *out += ',';
      AppendNumber(value, out);
    }
  }
  *out += "]}";
}

void AppendGene(const RunView& view, const ViewTree& gene, std::string* out) {
  AppendTreeFields('G', gene, out);
  const int speciesCount = static_cast<int>(view.species.nodes.size());
  const auto speciesOf = [&](const ViewNode& n) {
    const int s = n.placement.node;
    return s >= 0 && s < speciesCount ? s : -1;
  };
  AppendKey("p", out);
  *out += '[';
  for (size_t i = 0; i < gene.nodes.size(); ++i) {
    if (i > 0) *out += ',';
    AppendNumber(speciesOf(gene.nodes[i]), out);
  }
  *out += ']';
  std::vector<std::pair<int, long long>> lifted;
  std::vector<std::pair<int, std::string>> speciesNames;
  for (size_t i = 0; i < gene.nodes.size(); ++i) {
    const ViewNode& n = gene.nodes[i];
    const int index = static_cast<int>(i);
    if (n.lifted != 0) lifted.emplace_back(index, n.lifted);
    const int s = speciesOf(n);
    if (n.IsLeaf() &&
        (s < 0 ? !n.speciesName.empty()
               : n.speciesName != view.species.nodes[s].label)) {
      speciesNames.emplace_back(index, n.speciesName);
    }
  }
  AppendSparse("f", lifted, out);
  AppendSparse("y", speciesNames, out);
  *out += '}';
}

void AppendDomain(const RunView& view, const ViewTree& domain,
                  std::string* out) {
  AppendTreeFields('D', domain, out);
  // The gene trees this tree's nodes name, in the order first named, and
  // where each one's nodes start in their concatenation.
  const int geneCount = static_cast<int>(view.genes.size());
  std::vector<int> offset(view.genes.size(), -1);
  std::vector<int> named;
  int next = 0;
  const auto refOf = [&](NodeRef ref) {
    if (ref.tree < 0 || ref.tree >= geneCount || ref.node < 0 ||
        ref.node >= static_cast<int>(view.genes[ref.tree].nodes.size())) {
      return -1;
    }
    if (offset[ref.tree] < 0) {
      offset[ref.tree] = next;
      next += static_cast<int>(view.genes[ref.tree].nodes.size());
      named.push_back(ref.tree);
    }
    return offset[ref.tree] + ref.node;
  };
  std::string placements;
  std::vector<std::pair<int, long long>> recipients;
  for (size_t i = 0; i < domain.nodes.size(); ++i) {
    const ViewNode& n = domain.nodes[i];
    if (i > 0) placements += ',';
    AppendNumber(refOf(n.placement), &placements);
    if (n.recipient.Valid()) {
      const int r = refOf(n.recipient);
      if (r >= 0) recipients.emplace_back(static_cast<int>(i), r);
    }
  }
  AppendKey("g", out);
  *out += '[';
  for (size_t i = 0; i < named.size(); ++i) {
    if (i > 0) *out += ',';
    AppendNumber(named[i], out);
  }
  *out += ']';
  AppendKey("p", out);
  *out += '[' + placements + ']';
  AppendSparse("r", recipients, out);
  *out += '}';
}

}  // namespace

void AppendPageData(const RunView& view, TextSink* out) {
  std::string* page = out->text();
  *page += "{\"species\":";
  AppendSpecies(view, page);
  *page += ",\"genes\":[";
  for (size_t g = 0; g < view.genes.size(); ++g) {
    out->Piece();
    if (g > 0) *page += ',';
    AppendGene(view, view.genes[g], page);
  }
  *page += "],\"domains\":[";
  for (size_t d = 0; d < view.domains.size(); ++d) {
    out->Piece();
    if (d > 0) *page += ',';
    AppendDomain(view, view.domains[d], page);
  }
  *page += "]}";
}

}  // namespace trirec
