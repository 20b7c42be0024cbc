#pragma once
// The nodes of one tree, in the order they were made, in a few large
// blocks: a node's address never changes, and making the nodes of a tree
// costs a handful of allocations rather than one per couple of nodes. The
// block a reader reserves for a whole tree comes from node memory
// (NodeMemory.h), made for trees that live as long as the run.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "trees/NodeMemory.h"

namespace trirec {

template <typename Node>
class NodeBlocks {
 public:
  NodeBlocks() = default;
  ~NodeBlocks() {
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      std::destroy_n(blocks_[b].nodes, UsedIn(b));
      const Block& block = blocks_[b];
      if (block.fromNodeMemory) {
        ReleaseNodeMemory(block.nodes, block.fromChunk);
      } else {
        std::allocator<Node>().deallocate(block.nodes, block.size);
      }
    }
  }
  NodeBlocks(const NodeBlocks&) = delete;
  NodeBlocks& operator=(const NodeBlocks&) = delete;

  // A new default node at the end.
  Node& emplace_back() {
    if (blocks_.empty() || used_ == blocks_.back().size) {
      AddBlock(blocks_.empty() ? kFirstBlock
                               : std::min(2 * blocks_.back().size, kLargestBlock));
    }
    Node* made = ::new (static_cast<void*>(blocks_.back().nodes + used_)) Node();
    ++used_;
    ++size_;
    return *made;
  }

  // Room for count more nodes in one block, for a caller that knows how
  // many it will make, and whose tree lives as long as the run.
  void reserve_more(std::size_t count) {
    if (count == 0 || (!blocks_.empty() && blocks_.back().size - used_ >= count)) {
      return;
    }
    AddBlock(count, true);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  template <typename Value>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Node;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;

    Iterator() = default;
    Value& operator*() const { return owner_->blocks_[block_].nodes[index_]; }
    Value* operator->() const { return &**this; }
    Iterator& operator++() {
      ++index_;
      Settle();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const {
      return block_ == other.block_ && index_ == other.index_;
    }
    bool operator!=(const Iterator& other) const { return !(*this == other); }

   private:
    friend class NodeBlocks;
    Iterator(const NodeBlocks* owner, std::size_t block, std::size_t index)
        : owner_(owner), block_(block), index_(index) {
      Settle();
    }
    // Moves past the unused end of a block, so that every position but the
    // end names a node.
    void Settle() {
      while (block_ < owner_->blocks_.size() &&
             index_ == owner_->UsedIn(block_)) {
        ++block_;
        index_ = 0;
      }
    }
    const NodeBlocks* owner_ = nullptr;
    std::size_t block_ = 0;
    std::size_t index_ = 0;
  };
  using iterator = Iterator<Node>;
  using const_iterator = Iterator<const Node>;

  iterator begin() { return iterator(this, 0, 0); }
  iterator end() { return iterator(this, blocks_.size(), 0); }
  const_iterator begin() const { return const_iterator(this, 0, 0); }
  const_iterator end() const { return const_iterator(this, blocks_.size(), 0); }

 private:
  static constexpr std::size_t kFirstBlock = 16;
  static constexpr std::size_t kLargestBlock = 4096;

  // Nodes are made in place as they are asked for, so the unused end of a
  // block is never touched.
  struct Block {
    Node* nodes;
    std::size_t size;
    std::size_t used;  // of a block before the last; the last uses used_
    bool fromNodeMemory;
    bool fromChunk;    // as TakeNodeMemory said
  };

  static_assert(alignof(Node) <= alignof(std::max_align_t));

  void AddBlock(std::size_t count, bool forTheRun = false) {
    if (!blocks_.empty()) blocks_.back().used = used_;
    blocks_.reserve(blocks_.size() + 1);
    Block block{nullptr, count, 0, forTheRun, false};
    block.nodes = forTheRun ? static_cast<Node*>(TakeNodeMemory(
                                  count * sizeof(Node), &block.fromChunk))
                            : std::allocator<Node>().allocate(count);
    blocks_.push_back(block);
    used_ = 0;
  }
  std::size_t UsedIn(std::size_t block) const {
    return block + 1 == blocks_.size() ? used_ : blocks_[block].used;
  }

  std::vector<Block> blocks_;
  std::size_t used_ = 0;  // nodes made in the last block
  std::size_t size_ = 0;
};

}  // namespace trirec
