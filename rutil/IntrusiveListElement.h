#pragma once
// Intrusive doubly linked lists with constant-time operations. An object can be in up to
// four lists at once by deriving from IntrusiveListElement<P>, ...1<P>, ...2<P> and ...3<P>
// (P is the object's pointer type). A list is an anchor of one of those types that links
// to itself when empty; an element unlinks itself when destroyed.
//
//   class Conn : public IntrusiveListElement<Conn*>, public IntrusiveListElement1<Conn*> {};
//   typedef IntrusiveListElement<Conn*> LruList;
//   LruList lru;             // anchor
//   lru.push_back(conn);     // append at tail; a linked element is moved there ("touch")
//   for (auto it = lru.begin(); it != lru.end();) { Conn* c = *it; ++it; handle(c); }
namespace resip {

template <class P, int Tag>
class IntrusiveListElementT {
 public:
  typedef IntrusiveListElementT<P, Tag> Link;

  // An anchor (a fresh object is also a valid empty anchor).
  IntrusiveListElementT() : mNext(this), mPrev(this) {}
  ~IntrusiveListElementT() { remove(); }
  IntrusiveListElementT(const IntrusiveListElementT&) : IntrusiveListElementT() {}
  IntrusiveListElementT& operator=(const IntrusiveListElementT&) { return *this; }

  class iterator {
   public:
    explicit iterator(Link* at) : mAt(at) {}
    P operator*() const { return static_cast<P>(mAt); }
    iterator& operator++() {
      mAt = mAt->mNext;
      return *this;
    }
    bool operator==(const iterator& o) const { return mAt == o.mAt; }
    bool operator!=(const iterator& o) const { return mAt != o.mAt; }

   private:
    Link* mAt;
  };

  // Anchor operations.
  iterator begin() { return iterator(mNext); }
  iterator end() { return iterator(this); }
  bool empty() const { return mNext == this; }
  P front() const { return static_cast<P>(mNext); }  // only when not empty
  // Links elem at the tail (oldest stay at the head), first unlinking it from wherever
  // this kind of link had it.
  void push_back(P elem) {
    Link* e = elem;
    e->unlink();
    e->mPrev = mPrev;
    e->mNext = this;
    mPrev->mNext = e;
    mPrev = e;
  }
  void push_front(P elem) {
    Link* e = elem;
    e->unlink();
    e->mNext = mNext;
    e->mPrev = this;
    mNext->mPrev = e;
    mNext = e;
  }

  // Element operations.
  void remove() { unlink(); }
  bool isLinked() const { return mNext != this; }

 private:
  void unlink() {
    mPrev->mNext = mNext;
    mNext->mPrev = mPrev;
    mNext = this;
    mPrev = this;
  }

  Link* mNext;
  Link* mPrev;
};

template <class P>
using IntrusiveListElement = IntrusiveListElementT<P, 0>;
template <class P>
using IntrusiveListElement1 = IntrusiveListElementT<P, 1>;
template <class P>
using IntrusiveListElement2 = IntrusiveListElementT<P, 2>;
template <class P>
using IntrusiveListElement3 = IntrusiveListElementT<P, 3>;

}  // namespace resip
