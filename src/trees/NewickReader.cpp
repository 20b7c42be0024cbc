// Newick reader for rooted, strictly binary trees.
//
// The file is first reduced to a working text W: blanks (space, line feed,
// carriage return, tab, byte 255) are dropped, and so is every branch length
// (a ':' and everything up to the next ',' or ')', which is kept). Each kept
// character remembers its offset in the file, so messages can point at the
// original line and column.
//
// W is then checked against the grammar the tree builder relies on (one
// group per "(...)", exactly two children, non-empty leaf names, nothing but
// blanks after the final ';'). Only checked text reaches the builder, which
// rebuilds the tree in one scan with stacks of '(' and ',' positions. Leaves
// are appended when their parent's ')' is reached, left before right: the
// order leaf mapping searches in.
//
// Most files are well formed, so a text is first read by a one-pass build
// that checks as it goes and keeps no offsets; only a text it refuses goes
// through the check above, which finds the fault and words the message.
// Both accept the same texts and build the same trees.

#include "trees/NewickReader.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "base/PrintableText.h"
#include "base/MemoryBudget.h"

namespace trirec {
namespace {

bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == 255;
}

// The working text and, for each of its characters, the file offset.
struct WorkingText {
  std::string text;
  std::vector<size_t> offset;
};

// Calls keep(c, i) for each character c at file offset i that the working
// text keeps: blanks and branch lengths (from ':' to the next ',' or ')')
// are dropped.
template <typename Keep>
void ForEachKept(std::string_view file, Keep keep) {
  bool inBranchLength = false;
  for (size_t i = 0; i < file.size(); ++i) {
    const char c = file[i];
    if (IsBlank(static_cast<unsigned char>(c))) continue;
    if (inBranchLength) {
      if (c != ',' && c != ')') continue;
      inBranchLength = false;
    } else if (c == ':') {
      inBranchLength = true;
      continue;
    }
    keep(c, i);
  }
}

WorkingText Reduce(std::string_view file) {
  WorkingText w;
  w.text.reserve(file.size());
  w.offset.reserve(file.size());
  ForEachKept(file, [&](char c, size_t i) {
    w.text.push_back(c);
    w.offset.push_back(i);
  });
  return w;
}

// "name:line:column" of a file offset, both counted from 1.
std::string Where(const std::string& fileName, std::string_view file,
                  size_t offset) {
  const size_t lineStart = file.rfind('\n', offset == 0 ? 0 : offset - 1);
  size_t line = 1;
  for (size_t i = 0; i < offset && i < file.size(); ++i) {
    if (file[i] == '\n') ++line;
  }
  const size_t column =
      (offset == 0 || lineStart == std::string_view::npos) ? offset + 1
                                                           : offset - lineStart;
  return fileName + ":" + std::to_string(line) + ":" + std::to_string(column);
}

std::string Quoted(char c) { return std::string("'") + c + "'"; }

// Checks W against the grammar of a rooted binary tree. On failure fills
// *err and returns false.
bool CheckStructure(const WorkingText& w, std::string_view file,
                    const std::string& fileName, std::string* err) {
  const std::string& t = w.text;
  auto fail = [&](size_t pos, const std::string& what) {
    const size_t offset = pos < w.offset.size() ? w.offset[pos] : file.size();
    *err = Where(fileName, file, offset) + ": " + what;
    return false;
  };

  if (t.find_first_not_of(';') == std::string::npos) {
    *err = fileName + ": the file is empty; it must hold one tree in Newick form";
    return false;
  }
  if (t.find('(') == std::string::npos) {
    *err = fileName + (t.find(',') == std::string::npos
                           ? ": the tree has a single leaf; a tree needs at "
                             "least two leaves"
                           : ": the tree has no '('; leaves must be grouped "
                             "in parentheses");
    return false;
  }

  // Only blanks may follow the final ';' in the file, including what a
  // branch length swallowed, which the working text no longer shows.
  auto onlyBlanksAfter = [&](size_t semicolon) {
    for (size_t k = semicolon + 1; k < file.size(); ++k) {
      if (!IsBlank(static_cast<unsigned char>(file[k]))) {
        *err = Where(fileName, file, k) +
               ": text after the final ';'; a file holds one tree";
        return false;
      }
    }
    return true;
  };

  // Open groups: position of their '(' and children finished so far.
  struct Group {
    size_t open;
    int children;
  };
  std::vector<Group> open;
  enum class Expect { Tree, Child, LeafName, AfterGroup };
  Expect state = Expect::Tree;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    switch (state) {
      case Expect::Tree:  // text before the root group is ignored
        if (c == '(') {
          open.push_back({i, 0});
          state = Expect::Child;
        } else if (c == ',' || c == ')' || c == ';') {
          return fail(i, "unexpected " + Quoted(c) + " before the tree's first '('");
        }
        break;
      case Expect::Child:
        if (c == '(') {
          open.push_back({i, 0});
        } else if (c == ',' || c == ')') {
          return fail(i, "empty leaf name before " + Quoted(c));
        } else if (c == ';') {
          return fail(i, "unbalanced parentheses: ';' inside an open group");
        } else {
          state = Expect::LeafName;
        }
        break;
      case Expect::LeafName:
      case Expect::AfterGroup:
        if (c == '(') {
          if (open.empty()) {
            return fail(i, "a second tree starts here; a file holds one tree");
          }
          return fail(i, state == Expect::LeafName
                             ? std::string("'(' inside a leaf name; a ',' is missing")
                             : std::string("'(' right after a group; a ',' is missing"));
        }
        if (c == ',') {
          if (open.empty()) return fail(i, "',' after the end of the tree");
          ++open.back().children;
          state = Expect::Child;
        } else if (c == ')') {
          if (open.empty()) {
            return fail(i, "unbalanced parentheses: ')' has no matching '('");
          }
          const Group g = open.back();
          const int children = g.children + 1;
          if (children != 2) {
            return fail(g.open, "a group has " + std::to_string(children) +
                                    (children == 1 ? " child" : " children") +
                                    "; trees must be strictly binary");
          }
          open.pop_back();
          state = Expect::AfterGroup;
        } else if (c == ';') {
          if (!open.empty()) {
            return fail(i, "unbalanced parentheses: ';' inside an open group");
          }
          return onlyBlanksAfter(w.offset[i]);
        }
        break;
    }
  }
  if (!open.empty()) {
    return fail(open.back().open,
                "unbalanced parentheses: this '(' is never closed");
  }
  // No ';' was kept: the root's branch length may have swallowed one.
  const size_t semicolon = file.find(';', w.offset.back() + 1);
  return semicolon == std::string_view::npos || onlyBlanksAfter(semicolon);
}

void SplitLeafName(tree* t, node* leaf, std::string_view name) {
  switch (t->kind) {
    case TreeKind::Species:
      leaf->label.assign(name);
      break;
    case TreeKind::Gene: {
      const size_t cut = name.find_first_of("_-");
      if (cut == std::string_view::npos) {
        leaf->label.assign(name);
      } else {
        leaf->label.assign(name.substr(0, cut));
        leaf->speciesName.assign(name.substr(cut + 1));
        leaf->nameCut = name[cut];
      }
      break;
    }
    case TreeKind::Domain: {
      const size_t cut = name.rfind('_');
      if (cut == std::string_view::npos) {
        leaf->label.assign(name);
        t->geneNames.emplace_back();
      } else {
        leaf->label.assign(name.substr(0, cut));
        leaf->nameCut = '_';
        t->geneNames.emplace_back(name.substr(cut + 1));
      }
      break;
    }
  }
}

// What every build does once the shape is made.
void FinishTree(tree* t) {
  t->root->isRoot = true;
  if (t->geneNames.empty()) return;
  // Leaves and their gene names were pushed in the same order. A domain
  // tree names few gene trees many times: the distinct names are found
  // first, so that only those are sorted.
  t->leafGeneNames = std::move(t->geneNames);
  std::unordered_set<std::string_view> seen;
  std::vector<std::string_view> distinct;
  for (const std::string& name : t->leafGeneNames) {
    if (seen.insert(name).second) distinct.push_back(name);
  }
  std::sort(distinct.begin(), distinct.end());
  t->geneNames.assign(distinct.begin(), distinct.end());
}

// Rebuilds the tree from checked text with the '(' and ',' stacks.
void Build(const std::string& w, tree* t) {
  std::vector<size_t> opens;
  std::vector<size_t> commas;
  std::vector<node*> leftWaiting;
  std::vector<node*> rightWaiting;
  bool sideIsLeft = true;
  for (size_t i = 0; i < w.size(); ++i) {
    const char c = w[i];
    if (c == '(') {
      opens.push_back(i);
      continue;
    }
    if (c == ',') {
      commas.push_back(i);
      continue;
    }
    if (c != ')') continue;

    // A group followed by ',' is a left child, by ')' a right child; the
    // outermost group has neither and becomes the root.
    const size_t next = w.find_first_of(",)", i + 1);
    if (next != std::string::npos) sideIsLeft = w[next] == ',';

    const size_t p = opens.back();
    const size_t comma = commas.back();
    node* n = t->NewNode();
    t->root = n;
    node* newLeft = nullptr;
    node* newRight = nullptr;
    if (w[p + 1] == '(') {
      n->left = leftWaiting.back();
      leftWaiting.pop_back();
    } else {
      newLeft = t->NewNode();
      newLeft->isLeaf = true;
      n->left = newLeft;
    }
    if (w[comma + 1] == '(') {
      n->right = rightWaiting.back();
      rightWaiting.pop_back();
    } else {
      newRight = t->NewNode();
      newRight->isLeaf = true;
      n->right = newRight;
    }
    n->left->parent = n;
    n->right->parent = n;
    if (newLeft != nullptr) t->leaves.push_back(newLeft);
    if (newRight != nullptr) t->leaves.push_back(newRight);
    (sideIsLeft ? leftWaiting : rightWaiting).push_back(n);
    const std::string_view text(w);
    if (newLeft != nullptr) {
      SplitLeafName(t, newLeft, text.substr(p + 1, comma - p - 1));
    }
    if (newRight != nullptr) {
      SplitLeafName(t, newRight, text.substr(comma + 1, i - comma - 1));
    }
    opens.pop_back();
    commas.pop_back();
  }
  FinishTree(t);
}

// The gene-tree name of a domain leaf (after its last '_') becomes part of
// a path, where a NUL byte would silently end it. Runs on checked text, in
// which every leaf name follows a '(' or ',' and ends at a ',' or ')'.
bool CheckGeneTreeNames(const WorkingText& w, std::string_view file,
                        const std::string& fileName, std::string* err) {
  const std::string& t = w.text;
  for (size_t start = 0; start < t.size(); ++start) {
    if (t[start] != '(' && t[start] != ',') continue;
    const size_t first = start + 1;
    if (first >= t.size() || t[first] == '(') continue;
    const size_t end = t.find_first_of(",)", first);
    if (end == std::string::npos) break;
    const std::string_view name(t.data() + first, end - first);
    const size_t cut = name.rfind('_');
    const size_t from = cut == std::string_view::npos ? 0 : cut + 1;
    const size_t nul = name.find('\0', from);
    if (nul != std::string_view::npos) {
      *err = Where(fileName, file, w.offset[first + nul]) +
             ": a NUL byte in the gene-tree name of a leaf; a file name "
             "cannot hold one";
      return false;
    }
  }
  return true;
}

// The working text alone, for the one-pass build below, with what its
// checks need from the file: the offsets of the first ';' and of the last
// character kept, and how many ',' were kept (a tree of n leaves has n - 1).
struct PlainText {
  std::string text;
  size_t firstSemicolon = std::string_view::npos;
  size_t lastKept = std::string_view::npos;
  size_t commas = 0;
};

PlainText ReducePlain(std::string_view file) {
  PlainText w;
  w.text.resize(file.size());
  char* out = w.text.data();
  ForEachKept(file, [&](char c, size_t i) {
    if (c == ',') {
      ++w.commas;
    } else if (c == ';' && w.firstSemicolon == std::string_view::npos) {
      w.firstSemicolon = i;
    }
    *out++ = c;
    w.lastKept = i;
  });
  w.text.resize(static_cast<size_t>(out - w.text.data()));
  return w;
}

constexpr size_t kMostLeavesReserved = size_t{1} << 16;

bool OnlyBlanksFrom(std::string_view file, size_t from) {
  for (size_t k = from; k < file.size(); ++k) {
    if (!IsBlank(static_cast<unsigned char>(file[k]))) return false;
  }
  return true;
}

// Checks the working text against the grammar and builds the tree in the
// same scan, as CheckStructure and Build would. It answers false at any
// fault without saying which, and also for a NUL byte in a domain tree:
// the caller then runs the full check, which words the message.
bool BuildInOnePass(const PlainText& w, std::string_view file, tree* t) {
  const std::string_view s(w.text);
  // An open group: its '(' is behind, its first child is kept until its
  // ')' makes the node (a subtree, or the range of a leaf name).
  struct Group {
    node* leftTree = nullptr;
    size_t leftBegin = 0;
    size_t leftEnd = 0;
    bool hasComma = false;
  };
  std::vector<Group> open;
  enum class Expect { Tree, Child, LeafName, AfterGroup };
  Expect state = Expect::Tree;
  size_t nameBegin = 0;
  node* closed = nullptr;  // the group closed last
  const bool refuseNul = t->kind == TreeKind::Domain;
  // Room for the tree that the ',' promise, up to 2^16 leaves (24 MB of
  // nodes, not touched until made): a text that only looks like a bigger
  // tree reserves no more than that.
  const size_t promised = std::min<size_t>(w.commas + 1, kMostLeavesReserved);
  t->nodeStore.reserve_more(2 * promised - 1);
  t->leaves.reserve(promised);
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\0' && refuseNul) return false;
    switch (state) {
      case Expect::Tree:
        if (c == '(') {
          open.emplace_back();
          state = Expect::Child;
        } else if (c == ',' || c == ')' || c == ';') {
          return false;
        }
        break;
      case Expect::Child:
        if (c == '(') {
          open.emplace_back();
        } else if (c == ',' || c == ')' || c == ';') {
          return false;
        } else {
          nameBegin = i;
          state = Expect::LeafName;
        }
        break;
      case Expect::LeafName:
      case Expect::AfterGroup:
        if (c == '(') return false;
        if (c == ',') {
          if (open.empty() || open.back().hasComma) return false;
          Group& g = open.back();
          g.hasComma = true;
          if (state == Expect::LeafName) {
            g.leftBegin = nameBegin;
            g.leftEnd = i;
          } else {
            g.leftTree = closed;
          }
          state = Expect::Child;
        } else if (c == ')') {
          if (open.empty() || !open.back().hasComma) return false;
          const Group g = open.back();
          open.pop_back();
          // Made in the order Build makes them: the group, then its new
          // leaves, left before right.
          node* n = t->NewNode();
          node* newLeft = nullptr;
          node* newRight = nullptr;
          if (g.leftTree != nullptr) {
            n->left = g.leftTree;
          } else {
            newLeft = t->NewNode();
            newLeft->isLeaf = true;
            n->left = newLeft;
          }
          if (state == Expect::AfterGroup) {
            n->right = closed;
          } else {
            newRight = t->NewNode();
            newRight->isLeaf = true;
            n->right = newRight;
          }
          n->left->parent = n;
          n->right->parent = n;
          if (newLeft != nullptr) {
            t->leaves.push_back(newLeft);
            SplitLeafName(t, newLeft, s.substr(g.leftBegin, g.leftEnd - g.leftBegin));
          }
          if (newRight != nullptr) {
            t->leaves.push_back(newRight);
            SplitLeafName(t, newRight, s.substr(nameBegin, i - nameBegin));
          }
          t->root = n;
          closed = n;
          state = Expect::AfterGroup;
        } else if (c == ';') {
          // Every ';' before this one would have been a fault: this is the
          // first one kept.
          if (!open.empty() || !OnlyBlanksFrom(file, w.firstSemicolon + 1)) {
            return false;
          }
          FinishTree(t);
          return true;
        }
        break;
    }
  }
  if (state != Expect::AfterGroup || !open.empty()) return false;
  // No ';' was kept: the root's branch length may have swallowed one.
  const size_t semicolon = file.find(';', w.lastKept + 1);
  if (semicolon != std::string_view::npos && !OnlyBlanksFrom(file, semicolon + 1)) {
    return false;
  }
  FinishTree(t);
  return true;
}

TreeKind KindOf(int isGene, int isDomain) {
  if (isDomain == 1) return TreeKind::Domain;
  if (isGene == 1) return TreeKind::Gene;
  return TreeKind::Species;
}

}  // namespace

std::unique_ptr<tree> ParseNewickText(std::string_view text,
                                      const std::string& fileName, int isGene,
                                      int isDomain, std::string* err) {
  {
    auto t = std::make_unique<tree>();
    t->kind = KindOf(isGene, isDomain);
    if (BuildInOnePass(ReducePlain(text), text, t.get())) return t;
  }
  // A fault, or a NUL byte to look at: the full check finds and words it,
  // once what the one-pass build made of the text is given back.
  return ParseNewickTextChecked(text, fileName, isGene, isDomain, err);
}

std::unique_ptr<tree> ParseNewickTextChecked(std::string_view text,
                                             const std::string& fileName,
                                             int isGene, int isDomain,
                                             std::string* err) {
  const WorkingText w = Reduce(text);
  if (!CheckStructure(w, text, fileName, err)) return nullptr;
  if (KindOf(isGene, isDomain) == TreeKind::Domain &&
      !CheckGeneTreeNames(w, text, fileName, err)) {
    return nullptr;
  }
  auto t = std::make_unique<tree>();
  t->kind = KindOf(isGene, isDomain);
  Build(w.text, t.get());
  return t;
}

namespace {

// The tree a file's text makes, checked against the run's memory budget
// before it is built: a node per leaf and per group (one more than the
// commas, twice), each with its record, and the text of the names twice
// (the reader's working copy, and names too long to sit in their record).
bool TreeFitsInMemory(const std::string& path, const std::string& text,
                      std::string* err) {
  MemoryBudget& budget = RunMemoryBudget();
  if (budget.Limit() == kNoSizeLimit) return true;
  std::uint64_t commas = 0;
  std::uint64_t kept = 0;  // all but blanks: names, and the reader's copy
  for (const char c : text) {
    commas += c == ',';
    kept += c != ' ' && c != '\n' && c != '\t' && c != '\r';
  }
  const std::uint64_t nodes = 2 * commas + 1;
  const std::uint64_t needed = nodes * sizeof(node) + 2 * kept;
  // Beside what the run holds for good: the steps in flight hold at most
  // what they reserved.
  const std::uint64_t held = budget.Held();
  const std::uint64_t lasting = held - std::min(held, budget.Reserved());
  if (lasting + needed <= budget.Limit()) return true;
  *err = budget.Refuse(
      path + ": " +
      budget.NeedsMessage("the tree of " + std::to_string(nodes) + " nodes",
                          needed) +
      "; raise the limit with -maxmem MiB");
  return false;
}

}  // namespace

bool ReadTreeFile(const std::string& path, std::ostream& out, std::string* err,
                  std::uint64_t maxFileBytes, FileIdentity* identity,
                  std::string* content) {
  switch (ReadInputFile(path, maxFileBytes, content, identity, err)) {
    case ReadOutcome::Read:
      return TreeFitsInMemory(path, *content, err);
    case ReadOutcome::NotFound:
    case ReadOutcome::NotRegular: {
      out << Printable(path) << " Not Found\n";
      std::error_code ec;
      if (path.empty()) {
        *err = "an empty path names no tree file";
      } else if (std::filesystem::is_directory(path, ec)) {
        *err = path + ": is a folder, not a tree file";
      }
      return false;
    }
    case ReadOutcome::TooLarge:
    case ReadOutcome::ReadError:
      return false;
  }
  return false;
}

std::unique_ptr<tree> ParserToTree(const std::string& path, int isGene,
                                   int isDomain, std::ostream& out,
                                   std::string* err, std::uint64_t maxFileBytes,
                                   FileIdentity* identity) {
  std::string content;
  if (!ReadTreeFile(path, out, err, maxFileBytes, identity, &content)) {
    return nullptr;
  }
  return ParseNewickText(content, path, isGene, isDomain, err);
}

bool ResolveTopTrifurcation(std::string_view text, std::string* resolved) {
  std::string w;
  w.reserve(text.size());
  ForEachKept(text, [&](char c, size_t) { w.push_back(c); });
  if (w.empty() || w[0] != '(') return false;
  int depth = 0;
  std::vector<size_t> topCommas;
  for (size_t i = 0; i < w.size(); ++i) {
    if (w[i] == '(') {
      ++depth;
    } else if (w[i] == ')') {
      if (--depth == 0) break;
    } else if (w[i] == ',' && depth == 1) {
      topCommas.push_back(i);
    }
  }
  if (topCommas.size() != 2) return false;
  const size_t second = topCommas[1];
  *resolved = "((" + w.substr(1, second - 1) + ")" + w.substr(second);
  return true;
}

std::vector<std::string> GeneNamesInDomainText(std::string_view text) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> names;
  // A leaf name starts right after a '(' or ',' that no '(' follows, and
  // ends at the next ',' or ')'; the kept characters are gathered so that
  // blanks inside a name drop out as the reader drops them.
  std::string name;
  bool inName = false;
  bool afterOpener = false;  // the last kept character was '(' or ','
  auto endName = [&]() {
    const size_t cut = name.rfind('_');
    const std::string_view gene =
        cut == std::string::npos ? std::string_view()
                                 : std::string_view(name).substr(cut + 1);
    if (gene.find('\0') == std::string_view::npos &&
        seen.emplace(gene).second) {
      names.emplace_back(gene);
    }
    name.clear();
    inName = false;
  };
  ForEachKept(text, [&](char c, size_t) {
    const bool opener = c == '(' || c == ',';
    if (inName && (c == ',' || c == ')')) endName();
    if (afterOpener && !opener && c != ')') inName = true;
    if (inName) name.push_back(c);
    afterOpener = opener;
  });
  return names;
}

}  // namespace trirec
