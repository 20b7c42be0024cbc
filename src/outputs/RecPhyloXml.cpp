// Both files are written by one routine: a guest tree (gene or domain) on
// host trees (the species tree, or the gene trees). A guest node's clade
// carries its event at its placement; a child placed below where its
// lineage starts gets one speciation clade per host node passed on the way
// down, each with a loss clade on the side not taken. A lineage starts on
// the host child towards the guest child after a speciation or
// co-divergence, at the placement itself after a duplication, and for a
// transfer at the donor for the child that stays and at the recipient (with
// transferBack) for the child that moved. So the loss clades of a node are
// exactly the losses the report charges it.
//
// Names: species nodes keep their labels; gene and domain nodes are named
// "<tree>:<label>", <tree> being the file name without folder and
// extension, because labels repeat across trees. A name already taken gets
// "~2", "~3", ... appended, so names stay unique even for duplicate leaf
// names. Elements sit in the namespaces the schemas give them, declared as
// default namespaces so that no prefix appears.
//
// Trees can be as deep as they have nodes, so clades are written from an
// explicit stack of work items.

#include "outputs/RecPhyloXml.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "outputs/EventViewLosses.h"
#include "base/Utf8.h"
#include "trees/Tree.h"

namespace trirec {
namespace {

constexpr const char* kRecNamespace = "http://www.recg.org";
constexpr const char* kSpeciesNamespace = "http://www.recspeciestreexml.org";
constexpr const char* kPhyloNamespace = "http://www.phyloxml.org";
constexpr const char* kGeneNamespace = "http://www.recgenetreexml.org";
constexpr int kIndent = 2;
constexpr int kMaxIndentDepth = 40;
constexpr int kCladeDepth = 3;  // recPhylo, spTree or recGeneTree, phylogeny
constexpr const char* kSupportType = "co-optimal";

// Text safe in element content and in double-quoted attributes. Bytes that
// XML 1.0 cannot hold at all (control characters, broken UTF-8) become '?'.
std::string Escape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    const size_t length = XmlSequenceLength(text, i);
    if (length == 0) {
      out += '?';
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
    ++i;
  }
  return out;
}

// Text safe inside <!-- -->: no "--" and no '-' at the end.
std::string CommentText(std::string_view text) {
  std::string out;
  for (const char c : Escape(text)) {
    if (c == '-' && !out.empty() && out.back() == '-') out += ' ';
    out += c;
  }
  if (!out.empty() && out.back() == '-') out += ' ';
  return out;
}

// Node names are taken first, each made unique. The clades added for losses
// are named "<guest>@<host>" and "<guest>:loss@<host>": a guest's lineage
// passes each host node once, so these are unique among themselves, and
// can only meet a node name that holds an '@'. Only then are they checked
// too, which keeps the common case free of a lookup per added clade.
class Namer {
 public:
  std::string Take(const std::string& base) {
    if (base.find('@') != std::string::npos) nodeNameHasAt_ = true;
    return Unique(base);
  }

  std::string TakeAdded(const std::string& base) {
    return nodeNameHasAt_ ? Unique(base) : base;
  }

 private:
  std::string Unique(const std::string& base) {
    if (used_.insert(base).second) return base;
    int& next = nextSuffix_[base];
    if (next < 2) next = 2;
    for (;; ++next) {
      std::string candidate = base + "~" + std::to_string(next);
      if (used_.insert(candidate).second) return candidate;
    }
  }

  bool nodeNameHasAt_ = false;
  std::unordered_set<std::string> used_;
  std::unordered_map<std::string, int> nextSuffix_;
};

using TreeNames = std::vector<std::string>;

// The view's name for the tree; a view made without one falls back to the
// stem of its path.
std::string TreeStem(const ViewTree& t, size_t index, const char* fallback) {
  if (!t.shortName.empty()) return t.shortName;
  std::string stem = std::filesystem::path(t.name).stem().string();
  if (stem.empty()) stem = fallback + std::to_string(index + 1);
  return stem;
}

TreeNames NameTree(const ViewTree& t, const std::string& prefix, Namer* namer) {
  TreeNames names;
  names.reserve(t.nodes.size());
  for (const ViewNode& n : t.nodes) {
    names.push_back(namer->Take(Escape(prefix + n.label)));
  }
  return names;
}

// Indentation stops growing past kMaxIndentDepth, so that a file stays
// linear in the size of a deep tree.
void Line(int depth, std::string_view text, std::string* out) {
  out->append(static_cast<size_t>(std::min(depth, kMaxIndentDepth) * kIndent),
              ' ');
  out->append(text);
  *out += '\n';
}

void Line(int depth, std::string_view text, TextSink* out) {
  Line(depth, text, out->text());
}

// The trees a guest is placed on, with the names its events use.
struct Hosts {
  std::vector<const ViewTree*> trees;
  std::vector<const TreeNames*> names;

  bool Valid(const NodeRef& r) const {
    return r.tree >= 0 && r.tree < static_cast<int>(trees.size()) &&
           r.node >= 0 &&
           r.node < static_cast<int>(trees[r.tree]->nodes.size());
  }
  const ViewNode& Node(const NodeRef& r) const {
    return trees[r.tree]->nodes[r.node];
  }
  const std::string& Name(const NodeRef& r) const {
    static const std::string kNone;
    return Valid(r) ? (*names[r.tree])[r.node] : kNone;
  }
  // The child of `above` on the way down to `below`; invalid when `below`
  // is not strictly under `above`.
  NodeRef ChildTowards(const NodeRef& above, const NodeRef& below) const {
    if (!Valid(above) || !Valid(below) || above.tree != below.tree) return {};
    NodeRef r = below;
    // Depths bound the walk, as in PathDown.
    int steps = Node(below).depth - Node(above).depth;
    for (; steps > 0 && Valid(r); --steps) {
      const int parent = Node(r).parent;
      if (parent == above.node) return r;
      r.node = parent;
    }
    return {};
  }
};

// Writes the host tree as nested clades named by `names`.
void WriteHostTree(const ViewTree& t, const TreeNames& names,
                   TextSink* out) {
  struct Item {
    int node;
    int depth;
    bool close;
  };
  if (t.nodes.empty()) return;
  std::vector<Item> stack{{t.Root(), kCladeDepth, false}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    out->Piece();
    if (item.close) {
      Line(item.depth, "</clade>", out);
      continue;
    }
    const ViewNode& n = t.nodes[static_cast<size_t>(item.node)];
    Line(item.depth,
         item.node == t.Root()
             ? std::string("<clade xmlns=\"") + kPhyloNamespace + "\">"
             : std::string("<clade>"),
         out);
    Line(item.depth + 1,
         "<name>" + names[static_cast<size_t>(item.node)] + "</name>", out);
    stack.push_back({item.node, item.depth, true});
    if (!n.IsLeaf()) {
      stack.push_back({n.right, item.depth + 1, false});
      stack.push_back({n.left, item.depth + 1, false});
    }
  }
}

// A host tree's spTree around its clades, which come between the two.
void OpenSpTree(const std::string& treeName, TextSink* out) {
  Line(1, "<!-- " + CommentText(treeName) + " -->", out);
  Line(1, "<spTree>", out);
  Line(2,
       std::string("<phylogeny xmlns=\"") + kSpeciesNamespace +
           "\" rooted=\"true\">",
       out);
}

void CloseSpTree(TextSink* out) {
  Line(2, "</phylogeny>", out);
  Line(1, "</spTree>", out);
}

// The support texts that are numbers ("0.2500"); not the marks for an
// overflowed count or a tree without reconciliations.
bool IsDecimal(const std::string& text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  int points = 0;
  for (const char c : text) {
    if (c == '.') {
      ++points;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return points <= 1;
}

// The closing event element of a guest node at its own placement.
const char* EventElement(const ViewNode& n, bool domainLevel) {
  if (n.IsLeaf()) return "leaf";
  if (domainLevel) {
    switch (static_cast<DomainEvent>(n.event)) {
      case DomainEvent::CoDivergence:
        return "speciation";
      case DomainEvent::IntraTransfer:
      case DomainEvent::InterTransfer:
        return "branchingOut";
      default:
        return "duplication";
    }
  }
  return n.event == static_cast<int>(GeneEvent::Speciation) ? "speciation"
                                                            : "duplication";
}

class GuestWriter {
 public:
  // hostOut, when not null, receives the same clades as host-tree clades
  // (names and nesting only), for the file that places the next level on
  // this one.
  GuestWriter(const RunView& view, const ViewTree& guest,
              const TreeNames& names, const Hosts& hosts, bool domainLevel,
              Namer* namer, TextSink* out, TextSink* hostOut)
      : view_(view),
        guest_(guest),
        names_(names),
        hosts_(hosts),
        domainLevel_(domainLevel),
        namer_(namer),
        out_(out),
        hostOut_(hostOut) {}

  void Write() {
    if (guest_.nodes.empty()) return;
    const ViewNode& root = guest_.nodes[static_cast<size_t>(guest_.Root())];
    stack_.push_back(
        {Item::Lineage, kCladeDepth, guest_.Root(), root.placement, {}});
    while (!stack_.empty()) {
      const Item item = stack_.back();
      stack_.pop_back();
      out_->Piece();
      if (hostOut_ != nullptr) hostOut_->Piece();
      switch (item.kind) {
        case Item::Close:
          CloseClade(item.depth);
          break;
        case Item::Loss:
          WriteLoss(item.depth, names_[static_cast<size_t>(item.node)],
                    item.start);
          break;
        case Item::Lineage:
          WriteLineage(item);
          break;
      }
    }
  }

 private:
  struct Item {
    enum Kind { Lineage, Close, Loss } kind;
    int depth;
    int node;         // the guest node at the end of the lineage
    NodeRef start;    // host node where the lineage starts, or is lost
    NodeRef arrival;  // valid when the lineage arrives by a transfer
  };

  // The host form of a clade: its name, and the phyloXML namespace on the
  // root clade, as host trees have it.
  void OpenHostClade(int depth, const std::string& name) {
    if (hostOut_ == nullptr) return;
    Line(depth,
         depth == kCladeDepth
             ? std::string("<clade xmlns=\"") + kPhyloNamespace + "\">"
             : std::string("<clade>"),
         hostOut_);
    Line(depth + 1, "<name>" + name + "</name>", hostOut_);
  }

  void CloseClade(int depth) {
    Line(depth, "</clade>", out_);
    if (hostOut_ != nullptr) Line(depth, "</clade>", hostOut_);
  }

  // support, when it is a number, goes in the clade's confidence element
  // (between its name and its events, where the schema has it).
  void OpenClade(int depth, const std::string& name, const NodeRef& arrival,
                 const char* event, const NodeRef& location,
                 const std::string& support = std::string()) {
    Line(depth, "<clade>", out_);
    Line(depth + 1, "<name>" + name + "</name>", out_);
    OpenHostClade(depth, name);
    if (IsDecimal(support)) {
      Line(depth + 1,
           "<confidence type=\"" + std::string(kSupportType) + "\">" +
               support + "</confidence>",
           out_);
    }
    std::string events = "<eventsRec>";
    if (hosts_.Valid(arrival)) {
      events +=
          "<transferBack destinationSpecies=\"" + hosts_.Name(arrival) + "\"/>";
    }
    events += std::string("<") + event + " speciesLocation=\"" +
              hosts_.Name(location) + "\"/></eventsRec>";
    Line(depth + 1, events, out_);
  }

  void WriteLoss(int depth, const std::string& guestName,
                 const NodeRef& where) {
    const std::string name =
        namer_->TakeAdded(guestName + ":loss@" + hosts_.Name(where));
    Line(depth, "<clade>", out_);
    Line(depth + 1, "<name>" + name + "</name>", out_);
    OpenHostClade(depth, name);
    Line(depth + 1,
         "<eventsRec><loss speciesLocation=\"" + hosts_.Name(where) +
             "\"/></eventsRec>",
         out_);
    CloseClade(depth);
  }

  // The host nodes from `start` down to, not including, `placement`: one
  // speciation with a loss on each. Empty when the guest node sits on
  // `start`, or (for an inconsistent view) not below it.
  std::vector<int> PathDown(const NodeRef& start,
                            const NodeRef& placement) const {
    std::vector<int> path;
    if (!hosts_.Valid(start) || !hosts_.Valid(placement) ||
        start.tree != placement.tree) {
      return path;
    }
    // Depths bound the walk, so a placement beside `start` costs nothing.
    const ViewTree& t = *hosts_.trees[start.tree];
    int steps = hosts_.Node(placement).depth - hosts_.Node(start).depth;
    for (int n = hosts_.Node(placement).parent; n >= 0 && steps > 0;
         n = t.nodes[static_cast<size_t>(n)].parent, --steps) {
      path.push_back(n);
      if (n == start.node) {
        std::reverse(path.begin(), path.end());
        return path;
      }
    }
    return {};
  }

  void WriteLineage(const Item& item) {
    const ViewNode& g = guest_.nodes[static_cast<size_t>(item.node)];
    const std::string& guestName = names_[static_cast<size_t>(item.node)];
    const std::vector<int> path = PathDown(item.start, g.placement);
    int depth = item.depth;
    NodeRef arrival = item.arrival;
    for (size_t i = 0; i < path.size(); ++i) {
      // A speciation on the way down: the lineage goes on towards the
      // placement and is lost on the other side. The left child comes
      // first on the page, so a loss on the right waits on the stack until
      // the lineage's subtree is written.
      const NodeRef x{item.start.tree, path[i]};
      const int next = i + 1 < path.size() ? path[i + 1] : g.placement.node;
      const ViewNode& host = hosts_.Node(x);
      const bool goesLeft = next == host.left;
      const NodeRef other{x.tree, goesLeft ? host.right : host.left};
      out_->Piece();
      if (hostOut_ != nullptr) hostOut_->Piece();
      OpenClade(depth, namer_->TakeAdded(guestName + "@" + hosts_.Name(x)),
                arrival, "speciation", x);
      arrival = {};
      stack_.push_back({Item::Close, depth, 0, {}, {}});
      if (goesLeft) {
        stack_.push_back({Item::Loss, depth + 1, item.node, other, {}});
      } else {
        WriteLoss(depth + 1, guestName, other);
      }
      ++depth;
    }
    OpenClade(depth, guestName, arrival, EventElement(g, domainLevel_),
              g.placement, g.support);
    if (g.IsLeaf()) {
      CloseClade(depth);
      return;
    }
    stack_.push_back({Item::Close, depth, 0, {}, {}});
    Item children[2] = {ChildLineage(g, g.left, depth + 1),
                        ChildLineage(g, g.right, depth + 1)};
    if (domainLevel_ && IsDomainTransfer(g.event)) {
      Item& moved =
          children[MovedChild(view_, guest_, item.node) == g.left ? 0 : 1];
      moved.start = g.recipient;
      moved.arrival = g.recipient;
    }
    stack_.push_back(children[1]);
    stack_.push_back(children[0]);
  }

  // Where a child's lineage starts, before any transfer is considered.
  Item ChildLineage(const ViewNode& g, int child, int depth) const {
    const ViewNode& c = guest_.nodes[static_cast<size_t>(child)];
    NodeRef start = g.placement;
    const bool splits =
        g.event ==
        static_cast<int>(domainLevel_
                             ? static_cast<int>(DomainEvent::CoDivergence)
                             : static_cast<int>(GeneEvent::Speciation));
    if (splits) {
      const NodeRef towards = hosts_.ChildTowards(g.placement, c.placement);
      start = towards.Valid() ? towards : c.placement;
    }
    return {Item::Lineage, depth, child, start, {}};
  }

  const RunView& view_;
  const ViewTree& guest_;
  const TreeNames& names_;
  const Hosts& hosts_;
  bool domainLevel_;
  Namer* namer_;
  TextSink* out_;
  TextSink* hostOut_;
  std::vector<Item> stack_;
};

void WriteRecGeneTree(const RunView& view, const ViewTree& guest,
                      const TreeNames& names, const Hosts& hosts,
                      bool domainLevel, Namer* namer, TextSink* out,
                      TextSink* hostOut) {
  Line(1, "<!-- " + CommentText(guest.name) + " -->", out);
  Line(1, "<recGeneTree>", out);
  Line(2,
       std::string("<phylogeny xmlns=\"") + kGeneNamespace +
           "\" rooted=\"true\">",
       out);
  GuestWriter(view, guest, names, hosts, domainLevel, namer, out, hostOut)
      .Write();
  Line(2, "</phylogeny>", out);
  Line(1, "</recGeneTree>", out);
}

std::string Opening(const RunView& view, const char* what) {
  const EventCosts& c = view.costs;
  const RunInputs& in = view.inputs;
  std::string about =
      std::string("trirec ") + TRIREC_VERSION + ": " + what +
      "; costs DD=" + std::to_string(c.DD) + " DL=" + std::to_string(c.DL) +
      " DTA=" + std::to_string(c.DTA) + " GD=" + std::to_string(c.GD) +
      " GL=" + std::to_string(c.GL) + " DTB=" + std::to_string(c.DTB) +
      "; domain list " + in.domainListPath + "; gene folder " + in.geneFolder +
      "; species tree " + in.speciesTreePath;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<!-- " + CommentText(about) + " -->\n";
  out += std::string("<recPhylo xmlns=\"") + kRecNamespace + "\">\n";
  return out;
}

}  // namespace

void WriteRecPhyloXml(const RunView& view, TextSink* genesOut,
                      TextSink* domainsOut) {
  Namer namer;
  const TreeNames speciesNames = NameTree(view.species, "", &namer);
  std::vector<TreeNames> geneNames;
  for (size_t i = 0; i < view.genes.size(); ++i) {
    geneNames.push_back(NameTree(
        view.genes[i], TreeStem(view.genes[i], i, "gene") + ":", &namer));
  }
  std::vector<TreeNames> domainNames;
  for (size_t i = 0; i < view.domains.size(); ++i) {
    domainNames.push_back(
        NameTree(view.domains[i],
                 TreeStem(view.domains[i], i, "domain") + ":", &namer));
  }

  *genesOut->text() += Opening(view, "gene trees in the species tree");
  OpenSpTree(view.species.name, genesOut);
  WriteHostTree(view.species, speciesNames, genesOut);
  CloseSpTree(genesOut);
  // Each reconciled gene tree is also written, as it is written, as the
  // host tree of the domain file, clade for clade (the speciations passed
  // and the losses included), which is how three-level viewers join the
  // two files.
  *domainsOut->text() += Opening(view, "domain trees in the gene trees");
  Hosts species{{&view.species}, {&speciesNames}};
  for (size_t i = 0; i < view.genes.size(); ++i) {
    OpenSpTree(view.genes[i].name, domainsOut);
    WriteRecGeneTree(view, view.genes[i], geneNames[i], species, false,
                     &namer, genesOut, domainsOut);
    CloseSpTree(domainsOut);
  }
  *genesOut->text() += "</recPhylo>\n";

  Hosts genes;
  for (size_t i = 0; i < view.genes.size(); ++i) {
    genes.trees.push_back(&view.genes[i]);
    genes.names.push_back(&geneNames[i]);
  }
  for (size_t i = 0; i < view.domains.size(); ++i) {
    WriteRecGeneTree(view, view.domains[i], domainNames[i], genes, true,
                     &namer, domainsOut, nullptr);
  }
  *domainsOut->text() += "</recPhylo>\n";
}

RecPhyloXml RecPhyloXmlText(const RunView& view) {
  StringSink genes;
  StringSink domains;
  WriteRecPhyloXml(view, &genes, &domains);
  return {genes.Release(), domains.Release()};
}

std::string RecGenesPath(const std::string& prefix) {
  return prefix + ".genes.recphyloxml";
}

std::string RecDomainsPath(const std::string& prefix) {
  return prefix + ".domains.recphyloxml";
}

}  // namespace trirec
