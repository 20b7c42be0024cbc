#pragma once
// Event views built from Newick text for the picture's tests, and a reader
// of the drawn elements of a page (from the page itself or from a
// browser's DOM).

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "report/EventView.h"

namespace trirec::testing {

// A view tree from Newick text with a label on every node, "((a,b)x,c)y;";
// a leaf may name its species after '@' ("a@A"). Nodes in post-order with
// parent, children and depth filled; everything else is left at its default.
inline ViewTree ViewTreeFromNewick(const std::string& text,
                                   const std::string& name) {
  ViewTree tree;
  tree.name = name;
  std::vector<std::vector<int>> open;  // children met so far, per open group
  size_t i = 0;
  const auto readName = [&] {
    const size_t start = i;
    while (i < text.size() && text[i] != ',' && text[i] != ')' &&
           text[i] != '(' && text[i] != ';') {
      ++i;
    }
    return text.substr(start, i - start);
  };
  const auto addNode = [&](std::string label, int left, int right) {
    ViewNode node;
    const size_t at = label.find('@');
    if (at != std::string::npos) {
      node.speciesName = label.substr(at + 1);
      label.resize(at);
    }
    node.label = label;
    node.left = left;
    node.right = right;
    node.key = static_cast<int>(tree.nodes.size());
    tree.nodes.push_back(node);
    const int index = static_cast<int>(tree.nodes.size()) - 1;
    if (left >= 0) tree.nodes[left].parent = index;
    if (right >= 0) tree.nodes[right].parent = index;
    if (!open.empty()) open.back().push_back(index);
  };
  while (i < text.size() && text[i] != ';') {
    if (text[i] == '(') {
      open.emplace_back();
      ++i;
    } else if (text[i] == ',') {
      ++i;
    } else if (text[i] == ')') {
      ++i;
      std::vector<int> children = open.back();
      open.pop_back();
      EXPECT_EQ(children.size(), 2u) << text;
      if (children.size() != 2) return tree;
      addNode(readName(), children[0], children[1]);
    } else {
      addNode(readName(), -1, -1);
    }
  }
  for (int n = static_cast<int>(tree.nodes.size()) - 1; n >= 0; --n) {
    const int parent = tree.nodes[n].parent;
    tree.nodes[n].depth = parent < 0 ? 0 : tree.nodes[parent].depth + 1;
  }
  return tree;
}

inline int IndexOf(const ViewTree& tree, const std::string& label) {
  for (size_t i = 0; i < tree.nodes.size(); ++i) {
    if (tree.nodes[i].label == label) return static_cast<int>(i);
  }
  ADD_FAILURE() << "no node " << label << " in " << tree.name;
  return -1;
}

// Species ((A,B)S2_0_1,C)S4_2_3; gene trees P (a_A,b_B) and Q (c_A,d_B);
// domain tree 1 a transfer from P's root to Q's root, domain tree 2 a
// duplication on c, as a whole run of those files reports them.
inline RunView TwoFamilyRunView() {
  RunView view;
  view.inputs = {"list.txt", "genes/", "species.tree", "report.txt"};
  view.costs = {2, 1, 4, 2, 1, 6};
  view.species = ViewTreeFromNewick("((A,B)S2_0_1,C)S4_2_3;", "species.tree");
  view.genes.push_back(ViewTreeFromNewick("(a@A,b@B)G2_0_1;", "genes/P.tree"));
  view.genes.push_back(ViewTreeFromNewick("(c@A,d@B)G2_0_1;", "genes/Q.tree"));
  view.domains.push_back(ViewTreeFromNewick("(d1_a,d2_c)D2_0_1;", "dom1.tree"));
  view.domains.push_back(ViewTreeFromNewick("(e1_c,e2_c)D2_0_1;", "dom2.tree"));
  for (ViewTree& gene : view.genes) {
    gene.nodes[0].placement = {0, 0};
    gene.nodes[1].placement = {0, 1};
    gene.nodes[2].placement = {0, 2};
    gene.nodes[2].event = 1;
  }
  ViewTree& d1 = view.domains[0];
  d1.nodes[0].placement = {0, 0};
  d1.nodes[1].placement = {1, 0};
  d1.nodes[2].placement = {0, 2};
  d1.nodes[2].recipient = {1, 2};
  d1.nodes[2].event = 4;
  d1.nodes[2].losses = 2;
  d1.interTransfers = 1;
  d1.losses = 2;
  ViewTree& d2 = view.domains[1];
  for (ViewNode& n : d2.nodes) n.placement = {1, 0};
  d2.nodes[2].event = 2;
  d2.duplications = 1;
  view.totals = {1, 0, 1, 2, 0, 0, 10, 0, 10};
  return view;
}

// text with the five references that the page and browsers write replaced.
inline std::string Unescape(const std::string& text) {
  static const std::pair<const char*, char> kReferences[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''},
      {"&amp;", '&'}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [reference, c] : kReferences) {
      const std::string r(reference);
      if (text.compare(i, r.size(), r) == 0) {
        out += c;
        i += r.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The attributes of every element that carries data-level, with its
// element name under "tag" and its <title> text, when the title is its
// first child, under "title"; values unescaped.
inline std::vector<std::map<std::string, std::string>> DrawnElements(
    const std::string& page) {
  static const std::regex element(
      R"re(<(\w+)((?:\s+[\w:-]+="[^"]*")*)\s*/?>(<title>([^<]*)</title>)?)re");
  static const std::regex attribute(R"re(([\w:-]+)="([^"]*)")re");
  std::vector<std::map<std::string, std::string>> found;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), element);
       it != std::sregex_iterator(); ++it) {
    const std::string attributes = (*it)[2];
    if (attributes.find("data-level=") == std::string::npos) continue;
    std::map<std::string, std::string> entry{{"tag", (*it)[1]}};
    for (auto a = std::sregex_iterator(attributes.begin(), attributes.end(),
                                       attribute);
         a != std::sregex_iterator(); ++a) {
      entry[(*a)[1]] = Unescape((*a)[2]);
    }
    if ((*it)[3].matched) entry["title"] = Unescape((*it)[4]);
    found.push_back(entry);
  }
  return found;
}

}  // namespace trirec::testing
