#include "resip/stack/StackThread.h"

#include <sys/select.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "resip/stack/SipStack.h"
#include "resip/stack/TransactionController.h"
#include "resip/stack/TransportSelector.h"
#include "rutil/BaseException.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP

namespace resip
{

namespace
{
// After a failed select, before the sets are rebuilt.
const int kSelectErrorBackoffMs = 10;
}  // namespace

StackThread::StackThread(SipStack& stack) : mStack(stack) {}

StackThread::~StackThread()
{
   shutdown();
   join();
}

void StackThread::shutdown()
{
   ThreadIf::shutdown();
   mStack.checkAsyncProcessHandler();
}

void StackThread::buildFdSet(FdSet&) {}

unsigned int StackThread::getTimeTillNextProcessMS() const { return 2147483647u; }

void StackThread::run()
{
   if (!isRunning()) mStack.getTransactionController().transportSelector().claimForStackThread();
   ThreadIf::run();
}

void StackThread::thread()
{
   TransportSelector& selector = mStack.getTransactionController().transportSelector();
   selector.setStackThread(selfId());
   while (!isShutdown())
   {
      try
      {
         FdSet fds;
         buildFdSet(fds);
         mStack.buildFdSet(fds);
         mStack.setLoopState(SipStack::LoopWaiting);
         const unsigned int ms = std::min(mStack.getTimeTillNextProcessMS(), getTimeTillNextProcessMS());
         InfoLog(<< "StackThread wait time to select:" << ms);
         const int rc = fds.selectMilliSeconds(ms);
         mStack.setLoopState(SipStack::LoopBusy);
         InfoLog(<< "StackThread start to process.");
         if (isShutdown()) break;
         if (rc < 0)
         {
            const int e = errno;
            if (e != EINTR)
            {
               // A bad descriptor would fail every select at once: back off instead of
               // spinning, then rebuild the sets.
               ErrLog(<< "select failed: " << strerror(e));
               waitForShutdown(kSelectErrorBackoffMs);
               FdSet none;
               mStack.process(none);
            }
            continue;
         }
         preProcess();
         mStack.process(fds);
         postProcess();
      }
      catch (BaseException& e)
      {
         ErrLog(<< "Unhandled exception: " << e);
      }
      catch (std::exception& e)
      {
         // Out of memory, or a length past a container's limit: what threw is dropped, the
         // loop serves the rest.
         ErrLog(<< "Unhandled exception: " << e.what());
      }
   }
   mStack.setLoopState(SipStack::LoopUnknown);
   selector.releaseStackThread();
   WarningLog(<< "Shutting down stack thread");
}

}  // namespace resip
