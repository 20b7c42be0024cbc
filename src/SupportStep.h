#pragma once
// The -support pass of a run: for each domain tree, the co-optimal
// domain-gene reconciliations counted right after its step, and for each
// gene tree the co-optimal gene-species ones, put into the event view as
// each tree's count and each node's support. The reconciliation itself is
// left as it is.

#include <string>
#include <vector>

#include "InputLoading.h"
#include "Options.h"
#include "reconcile/CoOptimalCount.h"
#include "reconcile/OptimalCount.h"
#include "report/EventView.h"
#include "trees/Tree.h"

namespace trirec {

struct DomainTreeSupport {
  OptimalCount total;
  std::vector<OptimalCount> byKey;  // printed event's share, by domain key
};

// What the count of one domain tree needs from its step, taken before the
// domain-gene program runs (the traceback then changes the gene nodes).
DomainGeneCountInput CaptureDomainStep(const DomainStep& step,
                                       const KeyTable& speciesKeyTable,
                                       const Settings& settings);

// Counts the domain tree of input against the events its nodes now show.
bool CountDomainSupport(const DomainGeneCountInput& input,
                        const KeyTable& domainKeyTable,
                        DomainTreeSupport* support, std::string* err);

// Fills optimalCount and support in the view: domains from the counts
// taken per step (list order), gene trees counted now against what they
// show (the view's gene order is geneTrees' order).
bool AddSupportToView(const std::vector<DomainTreeSupport>& domains,
                      const std::vector<tree*>& geneTrees,
                      const KeyTable& speciesKeyTable, const Settings& settings,
                      RunView* view, std::string* err);

}  // namespace trirec
