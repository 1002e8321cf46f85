#include "rutil/FdPoll.h"

#include <poll.h>

#include <algorithm>
#include <exception>

#include "rutil/Log.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip {

struct FdPollItemRecord {
  int fd;
  FdPollEventMask mask;
  FdPollItemIf* item;  // null once deleted
};

FdPollGrp* FdPollGrp::create(const char* /*implName*/) { return new FdPollGrp(); }

FdPollGrp::FdPollGrp() = default;

FdPollGrp::~FdPollGrp() {
  for (FdPollItemRecord* r : mItems) delete r;
}

FdPollItemHandle FdPollGrp::addPollItem(int fd, FdPollEventMask mask, FdPollItemIf* item) {
  if (!FdSet::valid(fd) || !item) {
    ErrLog(<< "Poll group refuses descriptor " << fd << (item ? "" : " without an item"));
    return nullptr;
  }
  auto* r = new FdPollItemRecord{fd, mask, item};
  mItems.push_back(r);
  return r;
}

void FdPollGrp::modPollItem(FdPollItemHandle handle, FdPollEventMask newMask) {
  if (handle && handle->item) handle->mask = newMask;
}

void FdPollGrp::delPollItem(FdPollItemHandle handle) {
  if (!handle) return;
  auto it = std::find(mItems.begin(), mItems.end(), handle);
  if (it == mItems.end()) return;
  handle->item = nullptr;
  if (mDispatchDepth > 0) {
    mNeedReap = true;  // the dispatch loop may still hold the record
  } else {
    mItems.erase(it);
    delete handle;
  }
}

size_t FdPollGrp::size() const {
  size_t n = 0;
  for (const FdPollItemRecord* r : mItems) n += r->item ? 1 : 0;
  return n;
}

void FdPollGrp::buildFdSet(FdSet& fdset) const {
  for (const FdPollItemRecord* r : mItems) {
    if (!r->item) continue;
    if (r->mask & FPEM_Read) fdset.setRead(r->fd);
    if (r->mask & FPEM_Write) fdset.setWrite(r->fd);
    if (r->mask & FPEM_Error) fdset.setExcept(r->fd);
  }
}

bool FdPollGrp::processFdSet(FdSet& fdset) {
  // Only records present now: one added during dispatch may reuse a descriptor number
  // whose readiness in fdset belonged to the socket it replaced. The scratch vectors are
  // the group's own between passes (a dispatch inside a dispatch makes its own).
  Scratch scratch;
  scratch.swap(mScratch);
  scratch.snapshot.assign(mItems.begin(), mItems.end());
  scratch.errors.assign(scratch.snapshot.size(), 0);
  scratch.pfds.clear();
  scratch.index.clear();
  for (size_t i = 0; i < scratch.snapshot.size(); ++i) {
    const FdPollItemRecord* r = scratch.snapshot[i];
    // Errors are read only for items that asked for them; for the others select has
    // marked the socket ready, and their own read or write meets the error.
    if (!r->item || !(r->mask & FPEM_Error)) continue;
    scratch.pfds.push_back(pollfd{r->fd, 0, 0});
    scratch.index.push_back(i);
  }
  // A zero-timeout poll reads a pending socket error without consuming it (SO_ERROR
  // would clear it before the item's own read sees it).
  if (!scratch.pfds.empty() && ::poll(scratch.pfds.data(), scratch.pfds.size(), 0) > 0) {
    for (size_t k = 0; k < scratch.pfds.size(); ++k) {
      scratch.errors[scratch.index[k]] = scratch.pfds[k].revents;
    }
  }

  bool any = false;
  ++mDispatchDepth;
  for (size_t i = 0; i < scratch.snapshot.size(); ++i) {
    FdPollItemRecord* r = scratch.snapshot[i];
    if (!r->item) continue;  // deleted earlier in this dispatch
    FdPollEventMask mask = 0;
    if ((r->mask & FPEM_Read) && fdset.readyToRead(r->fd)) mask |= FPEM_Read;
    if ((r->mask & FPEM_Write) && fdset.readyToWrite(r->fd)) mask |= FPEM_Write;
    if (fdset.hasException(r->fd) || (scratch.errors[i] & (POLLERR | POLLNVAL))) {
      mask |= FPEM_Error;
    }
    if (!mask) continue;
    any = true;
    try {
      r->item->processPollEvent(mask);
    } catch (const std::exception& e) {
      // The item has cleaned up what it could; the others are still served, and the
      // depth below still comes back down.
      ErrLog(<< "Poll item of descriptor " << r->fd << " failed: " << e.what());
    }
  }
  if (--mDispatchDepth == 0 && mNeedReap) reap();
  mScratch.swap(scratch);
  return any;
}

bool FdPollGrp::waitAndProcess(int ms) {
  FdSet fdset;
  buildFdSet(fdset);
  if (fdset.selectMilliSeconds(ms > 0 ? static_cast<unsigned long>(ms) : 0) <= 0) return false;
  return processFdSet(fdset);
}

void FdPollGrp::reap() {
  mNeedReap = false;
  auto dead = std::stable_partition(mItems.begin(), mItems.end(),
                                    [](const FdPollItemRecord* r) { return r->item != nullptr; });
  for (auto it = dead; it != mItems.end(); ++it) delete *it;
  mItems.erase(dead, mItems.end());
}

}  // namespace resip
