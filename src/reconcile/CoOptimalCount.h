#pragma once
// How many co-optimal domain-gene reconciliations one domain tree has under
// the domain-gene program's objective, and how many of them share each
// domain node's printed event. A reconciliation here is one choice per
// internal domain node of a gene node and an option of the program there
// (co-divergence straight or crossed, one of the nine duplication options,
// the duplication on a gene leaf, or a transfer to one candidate recipient
// with the left or the right child moving), with the gene node below which
// each child's subtree summary places the child; the domain root may sit on
// any gene node.

#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "reconcile/Cost.h"
#include "reconcile/DomainGeneTables.h"
#include "reconcile/ExtraLossIndex.h"
#include "reconcile/DomainStep.h"
#include "reconcile/OptimalCount.h"
#include "reconcile/Results.h"
#include "trees/Tree.h"

namespace trirec {

// One domain tree and its gene family as the domain-gene program reads it.
// A transfer's gene-side cost reads the gene nodes' species placements and
// events, which the shared gene trees hold only after the run applies its
// results (with the commits of the transfers), so the input keeps its own
// copy of the family with the placements the program started from.
struct DomainGeneCountInput {
  std::deque<node> geneNodes;  // copy of the family, key k at index k
  KeyTable geneKeyTable;       // into geneNodes
  const KeyTable* speciesKeyTable = nullptr;
  std::vector<int> domainLeft;      // by domain key; -1 at a leaf
  std::vector<int> domainRight;     // by domain key; -1 at a leaf
  std::vector<int> domainLeafGene;  // leaves: gene key; -1 elsewhere
  Cost DD = 0;
  Cost DTA = 0;
  Cost DTB = 0;
  // The count stops with a message rather than need more than this.
  std::uint64_t memoryLimitBytes = std::numeric_limits<std::uint64_t>::max();
  int threads = 1;  // that the count may use

  DomainGeneCountInput() = default;
  DomainGeneCountInput(const DomainGeneCountInput&) = delete;
  DomainGeneCountInput& operator=(const DomainGeneCountInput&) = delete;
  DomainGeneCountInput(DomainGeneCountInput&&) = default;
  DomainGeneCountInput& operator=(DomainGeneCountInput&&) = default;
};

// The event a domain node shows, by domain key: gene key of its placement,
// event code (DomainEvent), and the recipient's gene key for a transfer.
using PrintedDomainEvent = DomainPlacement;

struct DomainGeneCount {
  Cost minimum = kInf;  // the program's minimum over the domain root's cells
  OptimalCount total;   // co-optimal reconciliations
  std::vector<OptimalCount> support;  // by domain key: those sharing the
                                      // node's printed event
};

// The input of one domain tree, with the gene placements and events as the
// gene nodes of geneKeyTable hold them now. speciesKeyTable must outlive the
// input.
DomainGeneCountInput MakeDomainGeneCountInput(const KeyTable& domainKeyTable,
                                              const KeyTable& geneKeyTable,
                                              const KeyTable& speciesKeyTable,
                                              int DTB, int DTA, int DD);

// The input of one domain step, its gene trees placed as geneSpecies gives
// them (one entry per gene tree, in step order), keyed as the step keys
// them: the family the step's domain-gene program reads.
DomainGeneCountInput MakeDomainGeneCountInput(
    const DomainStep& step,
    const std::vector<const GeneSpeciesResult*>& geneSpecies,
    const KeyTable& speciesKeyTable, const EventCosts& costs);

// Counts over the cells that can be possible only: a domain node sits on a
// gene node that holds a gene leaf of one of its domain leaves. printed may
// be empty, which leaves support empty. Returns false and fills *err on
// inconsistent input, when the cells would need more than
// input.memoryLimitBytes, or when they cannot be allocated.
bool CountDomainGene(const DomainGeneCountInput& input,
                     const std::vector<PrintedDomainEvent>& printed,
                     DomainGeneCount* result, std::string* err);

// The same count from the tables of the fill that reconciled the domain
// tree, made with keepCosts: their stored E and S stand for the values, so
// only the cells that co-optimal reconciliations use are searched.
// geneKeyTable is the family the fill read, with the placements it started
// from; index, when not null, is its ExtraLoss index. Runs on at most
// threads threads. Returns false and
// fills *err on tables without costs, when the count would need more than
// memoryLimitBytes, or when it cannot be allocated.
bool CountDomainGeneFromTables(const DomainGeneTables& tables,
                               const KeyTable& domainKeyTable,
                               const KeyTable& geneKeyTable,
                               const KeyTable& speciesKeyTable,
                               const EventCosts& costs,
                               const ExtraLossIndex* index,
                               const std::vector<PrintedDomainEvent>& printed,
                               std::uint64_t memoryLimitBytes, int threads,
                               DomainGeneCount* result, std::string* err);

}  // namespace trirec
