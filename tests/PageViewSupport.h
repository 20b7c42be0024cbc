#pragma once
// Event views built from Newick text for the picture's tests, and a reader
// of the drawn elements of a page (from the page itself or from a
// browser's DOM).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "RunSupport.h"
#include "TestSupport.h"
#include "outputs/EventView.h"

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

// The attributes of every element that carries data-level (outside
// scripts), with its
// element name under "tag" and its <title> text, when the title is its
// first child, under "title"; values unescaped.
inline std::vector<std::map<std::string, std::string>> DrawnElements(
    const std::string& page) {
  std::vector<std::map<std::string, std::string>> found;
  const auto isNameChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' ||
           c == ':' || c == '_';
  };
  for (size_t at = page.find('<'); at != std::string::npos;
       at = page.find('<', at + 1)) {
    size_t i = at + 1;
    while (i < page.size() && isNameChar(page[i])) ++i;
    if (i == at + 1) continue;
    std::map<std::string, std::string> entry{
        {"tag", page.substr(at + 1, i - at - 1)}};
    if (entry["tag"] == "script") {  // markup in the script's strings
      at = page.find("</script>", at);
      if (at == std::string::npos) return found;
      continue;
    }
    // name="value" pairs up to the end of the start tag.
    while (i < page.size() && page[i] != '>') {
      if (!isNameChar(page[i])) {
        ++i;
        continue;
      }
      const size_t nameStart = i;
      while (i < page.size() && isNameChar(page[i])) ++i;
      const std::string name = page.substr(nameStart, i - nameStart);
      if (page.compare(i, 2, "=\"") != 0) continue;
      const size_t valueEnd = page.find('"', i + 2);
      if (valueEnd == std::string::npos) return found;
      entry[name] = Unescape(page.substr(i + 2, valueEnd - i - 2));
      i = valueEnd + 1;
    }
    if (!entry.count("data-level")) continue;
    const std::string open = "<title>";
    if (page.compare(i + 1, open.size(), open) == 0) {
      const size_t from = i + 1 + open.size();
      entry["title"] = Unescape(page.substr(from, page.find("</title>", from) - from));
    }
    found.push_back(entry);
  }
  return found;
}

// The event lines of a report, sorted.
inline std::vector<std::string> EventLines(const std::string& report) {
  std::vector<std::string> lines;
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(", Mapping -> ") != std::string::npos) lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The first line of the hover text of every drawn domain and gene node,
// sorted; and the counts of drawn species nodes and transfer arrows.
struct DrawnSummary {
  std::vector<std::string> nodeLines;
  size_t speciesNodes = 0;
  size_t transfers = 0;
};

inline DrawnSummary Summarize(const std::string& page) {
  DrawnSummary s;
  for (const auto& e : DrawnElements(page)) {
    const std::string& level = e.at("data-level");
    if (level == "species") ++s.speciesNodes;
    if (level == "transfer") {
      ++s.transfers;
      EXPECT_EQ(e.at("tag"), "path");
      EXPECT_EQ(e.at("class").rfind("transfer ", 0), 0u) << e.at("class");
    }
    if (level == "domain" || level == "gene") {
      const std::string& title = e.at("title");
      s.nodeLines.push_back(title.substr(0, title.find('\n')));
      EXPECT_EQ(title.rfind(e.at("data-label") + ": ", 0), 0u) << title;
    }
  }
  std::sort(s.nodeLines.begin(), s.nodeLines.end());
  return s;
}

inline size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// A page (or a browser's DOM of it) against the report of the same run:
// every event line of the report is the hover text of one drawn node, the
// species tree is drawn whole, every transfer has its arrow, and the summary
// is shown.
inline void ExpectPageMatchesReport(const std::string& page,
                             const std::string& report) {
  const DrawnSummary drawn = Summarize(page);
  EXPECT_EQ(drawn.nodeLines, EventLines(report));
  const std::string speciesLine =
      report.substr(report.find("Species Tree: \n") + 15);
  const size_t speciesNodes =
      Occurrences(speciesLine.substr(0, speciesLine.find('\n')), ",") * 2 + 1;
  EXPECT_EQ(drawn.speciesNodes, speciesNodes);
  EXPECT_EQ(drawn.transfers, Occurrences(report, " domain transfer, Mapping"));
  // The species branches' figures add up to the gene-species summary.
  long long duplications = 0;
  long long losses = 0;
  const size_t treeStart = page.find("species-tree");
  const std::string tree =
      page.substr(treeStart, page.find("</svg>", treeStart) - treeStart);
  for (size_t at = tree.find("class=\"branch-count\""); at != std::string::npos;
       at = tree.find("class=\"branch-count\"", at + 1)) {
    const size_t from = tree.find("</title>", at) + 8;
    std::istringstream figures(tree.substr(from, tree.find("</text>", from) - from));
    std::string figure;
    while (figures >> figure) {
      (figure[0] == 'D' ? duplications : losses) += std::stoll(figure.substr(1));
    }
  }
  EXPECT_NE(report.find("[gene duplications: " + std::to_string(duplications) +
                        ", gene loss: " + std::to_string(losses) + "]"),
            std::string::npos)
      << duplications << " " << losses;
  EXPECT_NE(page.find(report.substr(report.find("Minimal DGS"),
                                    report.find("\nGene-Species") -
                                        report.find("Minimal DGS"))),
            std::string::npos);
}

// A script to append to a page opened with "#all": it marks every drawn
// element with the family view it sits in (data-at-family) and checks each
// transfer arrow's ends, its start on the centre of the donor's mark and its
// end on the recipient gene node's mark (data-test-start, data-test-end:
// "yes", or how far off it is).
inline constexpr const char* kCheckScript = R"js(<script>
(function () {
  document.querySelectorAll('svg.nested [data-level]').forEach(function (el) {
    el.setAttribute('data-at-family', el.closest('svg').getAttribute('data-family'));
  });
  function near(point, el, within) {
    if (!el) return 'no element';
    var b = el.getBBox(), d = Math.hypot(point.x - b.x - b.width / 2, point.y - b.y - b.height / 2);
    return d <= within ? 'yes' : 'off by ' + d;
  }
  document.querySelectorAll('svg.nested .transfer').forEach(function (a) {
    var svg = a.closest('svg');
    var donor = svg.querySelector('[data-level="domain"][data-tree="' + a.getAttribute('data-tree') +
      '"][data-index="' + a.getAttribute('data-index') + '"]');
    var recipient = svg.querySelector('[data-level="gene"][data-tree="' +
      a.getAttribute('data-recipient-tree') + '"][data-index="' + a.getAttribute('data-recipient-index') + '"]');
    a.setAttribute('data-test-start', near(a.getPointAtLength(0), donor, 0.5));
    a.setAttribute('data-test-end', near(a.getPointAtLength(a.getTotalLength()), recipient, 8));
  });
})();
</script></body>)js";

// The page with kCheckScript appended, as page.html in the current folder.
inline void WriteCheckedPage(std::string page) {
  page.replace(page.rfind("</body>"), 7, kCheckScript);
  WriteFile("page.html", page);
}

// The rows of a tab-separated event table file, header first, without its
// "#" lines.
inline std::vector<std::vector<std::string>> ReadEventTable(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    size_t from = 0;
    for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
      cells.push_back(line.substr(from, tab - from));
    }
    cells.push_back(line.substr(from));
    rows.push_back(cells);
  }
  return rows;
}

// Every row of the event table (header first) drawn in the DOM of a page
// opened with "#all" and checked by kCheckScript: each domain and gene node
// once, with its label, its report line as hover text and its event as a
// class, in the family view of the gene trees it is placed on; each loss
// as one loss mark of its node; each transfer as one arrow whose ends sit
// on the donor's mark and on the recipient's gene node (when it has one).
// Nothing else is drawn with a row's identity.
inline void ExpectDrawnAsTable(const std::string& dom,
                               const std::vector<std::vector<std::string>>& table) {
  ASSERT_FALSE(table.empty());
  const std::vector<std::string>& header = table[0];
  const auto column = [&](const char* name) {
    const auto at = std::find(header.begin(), header.end(), name);
    EXPECT_NE(at, header.end()) << name;
    return static_cast<size_t>(at - header.begin());
  };
  const size_t cLevel = column("level"), cTree = column("tree"),
               cNode = column("node"), cEvent = column("event"),
               cPlacement = column("placement"),
               cPlacementTree = column("placement_tree"),
               cRecipient = column("recipient"),
               cRecipientTree = column("recipient_tree"),
               cLosses = column("losses");
  std::map<std::string, std::map<std::string, std::string>> drawn;
  std::map<std::string, long long> losses;
  for (const auto& e : DrawnElements(dom)) {
    if (!e.count("data-at-family")) continue;  // the overview's species tree
    const std::string& level = e.at("data-level");
    const std::string place = level == "loss"
                                  ? "loss/" + e.at("data-of") + "/" + e.at("data-tree") + "/" + e.at("data-index")
                                  : level + "/" + e.at("data-tree") + "/" + e.at("data-index");
    if (level == "loss") {
      ++losses[place];
    } else {
      EXPECT_TRUE(drawn.emplace(place, e).second) << "drawn twice: " << place;
    }
  }
  // Trees are numbered by their first row: domain trees in list order,
  // gene trees in the report's order.
  std::map<std::string, std::map<std::string, int>> treeIndex;
  std::map<std::string, int> nodesSeen;
  size_t nodes = 0, transfers = 0;
  long long lossesExpected = 0;
  for (size_t r = 1; r < table.size(); ++r) {
    const std::vector<std::string>& row = table[r];
    const std::string& level = row[cLevel];
    auto& trees = treeIndex[level];
    trees.emplace(row[cTree], static_cast<int>(trees.size()));
    const std::string tree = std::to_string(trees[row[cTree]]);
    const std::string index = std::to_string(nodesSeen[level + "/" + tree]++);
    const std::string place = level + "/" + tree + "/" + index;
    SCOPED_TRACE(place + " " + row[cNode] + " of " + row[cTree]);
    ++nodes;
    const auto found = drawn.find(place);
    if (found == drawn.end()) {
      ADD_FAILURE() << "not drawn";
      continue;
    }
    const auto& e = found->second;
    EXPECT_EQ(e.at("data-label"), row[cNode]);
    const std::string& event = row[cEvent];
    EXPECT_NE((" " + e.at("class") + " ").find(" " + event + " "), std::string::npos)
        << e.at("class");
    const bool isTransfer = event == "intra-transfer" || event == "inter-transfer";
    std::string line = row[cNode] + ": ";
    for (int code = 0; code < 5; ++code) {
      if (level == "domain" && event == DomainEventToken(code)) line += DomainEventWord(code);
      if (level == "gene" && event == GeneEventToken(code)) line += GeneEventWord(code);
    }
    // As the report writes them: a node placed nowhere names nothing.
    const auto geneNode = [&](size_t label, size_t tree) {
      return row[tree].empty() ? std::string() : row[label] + " " + row[tree];
    };
    line += ", Mapping -> " +
            (level == "domain" ? geneNode(cPlacement, cPlacementTree) : row[cPlacement]);
    if (isTransfer) line += ", Recipient -> " + geneNode(cRecipient, cRecipientTree);
    const std::string& title = e.at("title");
    EXPECT_EQ(title.substr(0, title.find('\n')), line);
    const long long lost = std::stoll(row[cLosses]);
    lossesExpected += lost;
    EXPECT_EQ(losses["loss/" + place], lost);
    // A transfer to nowhere has nothing to point at.
    if (level != "domain" || !isTransfer || row[cRecipientTree].empty()) continue;
    ++transfers;
    const auto arrow = drawn.find("transfer/" + tree + "/" + index);
    if (arrow == drawn.end()) {
      ADD_FAILURE() << "no arrow";
      continue;
    }
    EXPECT_EQ(arrow->second.at("data-test-start"), "yes");
    EXPECT_EQ(arrow->second.at("data-test-end"), "yes");
    EXPECT_EQ(arrow->second.at("data-at-family"), e.at("data-at-family"));
    EXPECT_EQ(arrow->second.at("title"), title);
  }
  // Each domain node sits in the view of its placement's gene tree and its
  // recipient's.
  std::map<std::string, int> geneIndex = treeIndex["gene"];
  std::map<std::string, std::string> familyOfGeneTree;
  for (const auto& [name, g] : geneIndex) {
    const auto root = drawn.find("gene/" + std::to_string(g) + "/0");
    if (root != drawn.end()) familyOfGeneTree[name] = root->second.at("data-at-family");
  }
  std::map<std::string, int> domainSeen;
  for (size_t r = 1; r < table.size(); ++r) {
    const std::vector<std::string>& row = table[r];
    if (row[cLevel] != "domain") continue;
    const std::string place = "domain/" + std::to_string(treeIndex["domain"][row[cTree]]) + "/" +
                              std::to_string(domainSeen[row[cTree]]++);
    const auto found = drawn.find(place);
    if (found == drawn.end()) continue;
    for (const size_t c : {cPlacementTree, cRecipientTree}) {
      if (row[c].empty()) continue;
      EXPECT_EQ(found->second.at("data-at-family"), familyOfGeneTree[row[c]])
          << place << " and " << row[c];
    }
    if (!row[cRecipientTree].empty()) {
      const auto arrow = drawn.find("transfer/" + place.substr(7));
      if (arrow == drawn.end()) continue;
      const std::string recipient = "gene/" + std::to_string(geneIndex[row[cRecipientTree]]) + "/" +
                                    arrow->second.at("data-recipient-index");
      EXPECT_EQ(arrow->second.at("data-recipient-tree"),
                std::to_string(geneIndex[row[cRecipientTree]]));
      ASSERT_TRUE(drawn.count(recipient)) << recipient;
      EXPECT_EQ(drawn[recipient].at("data-label"), row[cRecipient]);
    }
  }
  size_t drawnNodes = 0, drawnArrows = 0;
  long long drawnLosses = 0;
  for (const auto& [place, e] : drawn) {
    const std::string& level = e.at("data-level");
    drawnNodes += level == "domain" || level == "gene";
    drawnArrows += level == "transfer";
  }
  for (const auto& [place, n] : losses) drawnLosses += n;
  EXPECT_EQ(drawnNodes, nodes);
  EXPECT_EQ(drawnArrows, transfers);
  EXPECT_EQ(drawnLosses, lossesExpected);
}

inline constexpr const char* kNoXmllint =
    "xmllint not found (install the Debian package libxml2-utils)";

inline bool HaveXmllint() {
  return std::system("command -v xmllint >/dev/null 2>&1") == 0;
}

// xmllint reads the file as XML, a stricter test than any HTML parser.
inline void ExpectWellFormedXml(const std::string& path) {
  const RunResult r = RunShell("xmllint --noout '" + path + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace trirec::testing
