#pragma once
// Reads recPhyloXML files back, independently of the writer, and checks
// what viewers rely on: spTrees before recGeneTrees, a name on every clade
// and no name twice, transferBack only before the one closing event,
// speciesLocation (or destinationSpecies) as the first attribute and naming
// an existing host node, and every child placed at or below its parent
// (strictly below after a speciation; at or below the destination after a
// transfer). It also counts the loss clades and gives each guest tree with
// its pass-through clades (a speciation with a loss child) taken out, to be
// compared with the host trees of the other file, and every tree as its
// set of (clade name, parent name) pairs, the root's parent empty.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace trirec::testing {

// Attributes keep document order because the checks depend on which one comes first. text joins
// the character data directly inside the element, so a parent also holds the indentation between
// its children.
struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;
  std::vector<std::unique_ptr<XmlElement>> children;

  std::vector<const XmlElement*> Children(const std::string& tag) const {
    std::vector<const XmlElement*> found;
    for (const auto& c : children) {
      if (c->name == tag) found.push_back(c.get());
    }
    return found;
  }
  // Null when there are several as well as when there is none, so a clade with two names is
  // reported like one without a name.
  const XmlElement* Child(const std::string& tag) const {
    const auto found = Children(tag);
    return found.size() == 1 ? found[0] : nullptr;
  }
};

// Decodes in a single pass, so what a reference yields is not decoded again: "&amp;lt;" gives
// "&lt;". A numeric reference is read as decimal and yields one byte.
inline std::string DecodeEntities(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const size_t end = s.find(';', i);
    const std::string entity = s.substr(i + 1, end - i - 1);
    if (entity == "amp")
      out += '&';
    else if (entity == "lt")
      out += '<';
    else if (entity == "gt")
      out += '>';
    else if (entity == "quot")
      out += '"';
    else if (entity == "apos")
      out += '\'';
    else if (!entity.empty() && entity[0] == '#')
      out += static_cast<char>(std::stoi(entity.substr(1)));
    // Stops on the ';' for the loop's ++i to step over: in "a&lt;b" i goes from 1 to 4, and b is
    // read next.
    i = end;
  }
  return out;
}

// Enough XML for the files trirec writes: declaration, comments, elements
// with double-quoted attributes, text.
inline std::unique_ptr<XmlElement> ParseXml(const std::string& text,
                                            std::string* err) {
  // A nameless holder above the root. It stays at the bottom of the stack of open elements, so
  // open.back() is valid throughout. The raw pointers in the stack survive growth of the children
  // vectors, which move the unique_ptrs and not the elements.
  auto document = std::make_unique<XmlElement>();
  std::vector<XmlElement*> open{document.get()};
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '<') {
      const size_t next = text.find('<', i);
      open.back()->text += DecodeEntities(text.substr(i, next - i));
      i = next == std::string::npos ? text.size() : next;
      continue;
    }
    if (text.compare(i, 4, "<!--") == 0) {
      i = text.find("-->", i) + 3;
      continue;
    }
    if (text.compare(i, 2, "<?") == 0) {
      i = text.find("?>", i) + 2;
      continue;
    }
    const size_t close = text.find('>', i);
    if (close == std::string::npos) {
      *err = "unterminated tag";
      return nullptr;
    }
    std::string tag = text.substr(i + 1, close - i - 1);
    i = close + 1;
    if (tag[0] == '/') {
      if (open.size() < 2 || open.back()->name != tag.substr(1)) {
        *err = "unexpected </" + tag.substr(1) + ">";
        return nullptr;
      }
      open.pop_back();
      continue;
    }
    // The slash has to go before the name is read, or "<x/>" would give an element named "x/".
    const bool selfClosing = tag.back() == '/';
    if (selfClosing) tag.pop_back();
    auto element = std::make_unique<XmlElement>();
    size_t k = tag.find_first_of(" \t\n");
    element->name = tag.substr(0, k);
    while (k != std::string::npos) {
      // For leaf speciesLocation="A" k is 4, start 5, eq 20, q1 21 and q2 23; k then becomes 24,
      // the end of the tag, and the next search ends the loop.
      const size_t start = tag.find_first_not_of(" \t\n", k);
      if (start == std::string::npos) break;
      const size_t eq = tag.find('=', start);
      const size_t q1 = tag.find('"', eq);
      const size_t q2 = tag.find('"', q1 + 1);
      if (eq == std::string::npos || q2 == std::string::npos) {
        *err = "bad attribute in <" + tag + ">";
        return nullptr;
      }
      element->attributes.emplace_back(
          tag.substr(start, eq - start),
          DecodeEntities(tag.substr(q1 + 1, q2 - q1 - 1)));
      k = q2 + 1;
    }
    // Taken before the move, which leaves element null.
    XmlElement* raw = element.get();
    open.back()->children.push_back(std::move(element));
    if (!selfClosing) open.push_back(raw);
  }
  if (open.size() != 1 || document->children.size() != 1) {
    *err = "not one root element, or elements left open";
    return nullptr;
  }
  return std::move(document->children[0]);
}

struct RecCheck {
  std::vector<std::string> problems;
  int spTrees = 0;
  int recGeneTrees = 0;
  int losses = 0;
  int transfers = 0;                     // transferBack events
  std::vector<std::string> hostShapes;   // per spTree, nested names
  std::vector<std::string> guestShapes;  // per recGeneTree, pass-throughs out
  using Pairs = std::set<std::pair<std::string, std::string>>;
  std::vector<Pairs> hostPairs;   // per spTree, every clade
  std::vector<Pairs> guestPairs;  // per recGeneTree, every clade
  // Where each guest node's losses are, by the node's name: the host nodes
  // of its loss clades (a loss clade belongs to the nearest clade above it
  // whose name has no '@', the node whose lineage it ends).
  std::map<std::string, std::multiset<std::string>> lossesOf;
};

namespace rec_detail {

// A root has an empty parent, which is what ends the climb in AtOrBelow.
struct Host {
  std::string parent;
  int depth = 0;
};

inline const std::set<std::string>& ClosingEvents() {
  static const std::set<std::string> events = {"speciation",     "branchingOut",
                                               "bifurcationOut", "duplication",
                                               "leaf",           "loss"};
  return events;
}

inline std::string Name(const XmlElement& clade) {
  const XmlElement* name = clade.Child("name");
  return name == nullptr ? "" : name->text;
}

// "name(child,child)" for a host clade.
inline std::string HostShape(const XmlElement& clade) {
  // Guest builds the same format, children in file order, so the shapes of two files can be
  // compared as plain strings.
  std::string s = Name(clade);
  const auto kids = clade.Children("clade");
  if (kids.empty()) return s;
  s += '(';
  for (size_t i = 0; i < kids.size(); ++i) {
    if (i > 0) s += ',';
    s += HostShape(*kids[i]);
  }
  return s + ')';
}

struct Event {
  std::string kind;
  std::string location;
  std::string arrival;  // destination of a transferBack, or empty
};

class Checker {
 public:
  explicit Checker(RecCheck* out) : out_(out) {}

  void AddHosts(const XmlElement& clade, const std::string& parent, int depth,
                RecCheck::Pairs* pairs) {
    const std::string name = Name(clade);
    Claim(name);
    hosts_[name] = {parent, depth};
    pairs->emplace(name, parent);
    for (const XmlElement* c : clade.Children("clade")) {
      AddHosts(*c, name, depth + 1, pairs);
    }
  }

  // Climbs from node through the parents until it meets top; node itself counts. With ((A,B)S,C)R,
  // A climbs to S and is below it, while C goes to R and then to the empty parent, so it is not
  // below S. An unknown name ends the climb with false.
  bool AtOrBelow(std::string node, const std::string& top) const {
    while (!node.empty()) {
      if (node == top) return true;
      const auto it = hosts_.find(node);
      if (it == hosts_.end()) return false;
      node = it->second.parent;
    }
    return false;
  }

  // Checks the clade and its subtree; returns its shape with pass-through
  // clades taken out.
  std::string Guest(const XmlElement& clade, const Event* parent,
                    const std::string& parentName, const std::string& owner,
                    RecCheck::Pairs* pairs) {
    const std::string name = Name(clade);
    Claim(name);
    pairs->emplace(name, parentName);
    const std::string childOwner =
        name.find('@') == std::string::npos ? name : owner;
    const Event event = ReadEvents(clade, name);
    if (parent != nullptr && !event.location.empty()) {
      const std::string& top =
          event.arrival.empty() ? parent->location : event.arrival;
      if (!AtOrBelow(event.location, top)) {
        Problem(name + " at " + event.location + " is not at or below " + top);
      } else if (event.arrival.empty() && parent->kind == "speciation" &&
                 event.location == parent->location) {
        Problem(name + " sits on its parent's speciation node");
      }
    }
    if (event.kind == "loss") {
      ++out_->losses;
      out_->lossesOf[owner].insert(event.location);
    }
    const auto kids = clade.Children("clade");
    if ((event.kind == "leaf" || event.kind == "loss") && !kids.empty()) {
      Problem(name + ": a " + event.kind + " with children");
    }
    if (!kids.empty() && kids.size() != 2) {
      Problem(name + ": " + std::to_string(kids.size()) + " children");
    }
    std::vector<std::string> shapes;
    bool passThrough = false;
    for (const XmlElement* c : kids) {
      std::string shape = Guest(*c, &event, name, childOwner, pairs);
      if (shape.empty()) {
        passThrough = true;  // a loss child
      } else {
        shapes.push_back(shape);
      }
    }
    if (event.kind == "loss") return "";
    if (passThrough && shapes.size() == 1) return shapes[0];
    std::string s = name;
    if (!shapes.empty()) {
      s += '(';
      for (size_t i = 0; i < shapes.size(); ++i) {
        if (i > 0) s += ',';
        s += shapes[i];
      }
      s += ')';
    }
    return s;
  }

 private:
  Event ReadEvents(const XmlElement& clade, const std::string& name) {
    Event event;
    const XmlElement* events = clade.Child("eventsRec");
    if (events == nullptr) {
      Problem(name + ": no eventsRec");
      return event;
    }
    size_t closing = 0;
    for (const auto& e : events->children) {
      const bool isTransfer = e->name == "transferBack";
      const char* attribute =
          isTransfer ? "destinationSpecies" : "speciesLocation";
      if (!isTransfer && ClosingEvents().count(e->name) == 0) {
        Problem(name + ": unknown event " + e->name);
        continue;
      }
      if (isTransfer && closing > 0)
        Problem(name + ": transferBack after the closing event");
      if (e->attributes.empty() || e->attributes[0].first != attribute) {
        Problem(name + ": " + e->name + " does not start with " + attribute);
        // Skipped before it is counted, so a closing event with the wrong first attribute also
        // shows up as a missing closing event.
        continue;
      }
      const std::string& where = e->attributes[0].second;
      if (hosts_.count(where) == 0) {
        Problem(name + ": " + e->name + " names no host node: '" + where + "'");
      }
      if (isTransfer) {
        // With several transfers in one clade each is counted, but the last destination is the one
        // the location is checked against.
        event.arrival = where;
        ++out_->transfers;
      } else {
        ++closing;
        event.kind = e->name;
        event.location = where;
      }
    }
    if (closing != 1)
      Problem(name + ": " + std::to_string(closing) + " closing events");
    return event;
  }

  void Claim(const std::string& name) {
    if (name.empty())
      Problem("a clade without a name");
    else if (!names_.insert(name).second)
      Problem("name used twice: " + name);
  }
  void Problem(const std::string& p) { out_->problems.push_back(p); }

  RecCheck* out_;
  std::map<std::string, Host> hosts_;
  std::set<std::string> names_;
};

}  // namespace rec_detail

inline RecCheck CheckRecPhyloXml(const std::string& text) {
  RecCheck check;
  std::string err;
  const std::unique_ptr<XmlElement> root = ParseXml(text, &err);
  if (root == nullptr || root->name != "recPhylo") {
    check.problems.push_back("not a recPhylo document: " + err);
    return check;
  }
  rec_detail::Checker checker(&check);
  bool guestsStarted = false;
  for (const auto& part : root->children) {
    const XmlElement* phylogeny = part->Child("phylogeny");
    const XmlElement* clade =
        phylogeny == nullptr ? nullptr : phylogeny->Child("clade");
    if (clade == nullptr) {
      check.problems.push_back(part->name + " without one phylogeny/clade");
      continue;
    }
    if (part->name == "spTree") {
      if (guestsStarted) check.problems.push_back("spTree after recGeneTree");
      ++check.spTrees;
      checker.AddHosts(*clade, "", 0, &check.hostPairs.emplace_back());
      check.hostShapes.push_back(rec_detail::HostShape(*clade));
    } else if (part->name == "recGeneTree") {
      guestsStarted = true;
      ++check.recGeneTrees;
      check.guestShapes.push_back(
          checker.Guest(*clade, nullptr, "", "",
                        &check.guestPairs.emplace_back()));
    } else {
      check.problems.push_back("unexpected " + part->name);
    }
  }
  return check;
}

}  // namespace trirec::testing
