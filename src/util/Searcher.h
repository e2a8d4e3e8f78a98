#pragma once
// Breadth-first search over any graph given by a neighbour function.
//
// Searcher::BreadthFirst(start, expander, maxDepth) is a lazily read sequence of SearchNode
// records. Each reading (each begin()) starts afresh: the start items not seen before are numbered
// first, then nodes come out in the order they were discovered. A node's neighbours are asked for
// only after the node itself has been read past, and only when maxDepth is negative or the node's
// depth is below it; so maxDepth 0 gives the start items alone and a reader that stops early never
// expands what it did not reach. Each item comes out at most once; items are told apart by Hash
// and Eq (std::hash and == by default).
//
// Exceptions thrown by the expander leave through the increment that asked for the neighbours.
// Single-threaded; a reading owns its own visited set and queue.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace halvorn {

template <class T>
struct SearchNode {
  int32_t Index = 0;  // order of discovery, from 0
  T Value{};
  std::shared_ptr<const SearchNode<T>> Parent;  // none for start items
  int32_t Depth = 0;                            // 0 for start items, the parent's depth + 1 otherwise
};

template <class T, class Hash = std::hash<T>, class Eq = std::equal_to<T>>
class BreadthFirstSequence {
 public:
  using Node = std::shared_ptr<const SearchNode<T>>;
  using Expander = std::function<std::vector<T>(const T&)>;

 private:
  struct Search {
    std::vector<T> start;
    Expander expander;
    int32_t maxDepth;
  };

 public:
  BreadthFirstSequence(std::vector<T> start, Expander expander, int32_t maxDepth)
      : search_(std::make_shared<const Search>(Search{std::move(start), std::move(expander), maxDepth})) {}

  class iterator {
   public:
    using value_type = SearchNode<T>;
    using difference_type = std::ptrdiff_t;
    using reference = const SearchNode<T>&;
    using iterator_concept = std::input_iterator_tag;

    iterator() = default;

    reference operator*() const { return *reading_->current; }
    const SearchNode<T>* operator->() const { return reading_->current.get(); }
    // The node read now, shared so that it may outlive the reading (children point at it).
    const Node& node() const { return reading_->current; }

    iterator& operator++() {
      reading_->advance();
      return *this;
    }
    void operator++(int) { ++*this; }

    friend bool operator==(const iterator& it, std::default_sentinel_t) {
      return !it.reading_ || !it.reading_->current;
    }

   private:
    friend class BreadthFirstSequence;
    struct Reading {
      std::shared_ptr<const Search> search;
      std::unordered_set<T, Hash, Eq> visited;
      std::deque<Node> queue;
      Node current;
      int32_t nextIndex = 0;

      void discover(const T& value, Node parent) {
        if (!visited.insert(value).second) return;
        auto node = std::make_shared<SearchNode<T>>();
        node->Index = nextIndex++;
        node->Value = value;
        node->Depth = parent ? parent->Depth + 1 : 0;
        node->Parent = std::move(parent);
        queue.push_back(std::move(node));
      }
      void take() {
        if (queue.empty()) {
          current = nullptr;
          return;
        }
        current = std::move(queue.front());
        queue.pop_front();
      }
      void advance() {
        if (!current) return;
        const int32_t maxDepth = search->maxDepth;
        if (maxDepth < 0 || current->Depth < maxDepth) {
          for (const T& next : search->expander(current->Value)) discover(next, current);
        }
        take();
      }
    };
    explicit iterator(std::shared_ptr<Reading> reading) : reading_(std::move(reading)) {}
    std::shared_ptr<Reading> reading_;
  };

  // Starts a new reading; its iterators keep what they need alive on their own.
  iterator begin() const {
    auto reading = std::make_shared<typename iterator::Reading>();
    reading->search = search_;
    for (const T& item : search_->start) reading->discover(item, nullptr);
    reading->take();
    return iterator(std::move(reading));
  }
  std::default_sentinel_t end() const { return {}; }

 private:
  std::shared_ptr<const Search> search_;
};

struct Searcher {
  // See the top of this file. A negative maxDepth searches without a depth limit.
  template <class T, class F>
  static BreadthFirstSequence<T> BreadthFirst(std::vector<T> start, F expander, int32_t maxDepth) {
    return BreadthFirstSequence<T>(std::move(start), typename BreadthFirstSequence<T>::Expander(std::move(expander)),
                                   maxDepth);
  }
};

}  // namespace halvorn
