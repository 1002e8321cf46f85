// Wall time of the MSRP parser on a stream fed as the connection's receive loop feeds it:
// what a call did not consume is handed back with the bytes read since. A SEND whose one
// header line of 1 MB arrives in reads of 1, 10 and 1,000 bytes: the cost stays linear in
// the bytes whatever the cut.
#include <benchmark/benchmark.h>

#include <string>

#include "msrp/MsrpParser.h"

namespace
{

void BM_LongLineInReads(benchmark::State& state)
{
   const size_t step = static_cast<size_t>(state.range(0));
   const std::string stream = "MSRP t1 SEND\r\nX-Long: " + std::string(1000000, 'a') + "\r\n";
   for (auto _ : state)
   {
      msrp::MsrpParser parser;
      std::string pending;
      pending.reserve(stream.size());
      for (size_t at = 0; at < stream.size(); at += step)
      {
         pending.append(stream, at, step);
         for (int consumed; (consumed = parser.Parse(pending.data(), static_cast<int>(pending.size()))) > 0;)
         {
            pending.erase(0, static_cast<size_t>(consumed));
         }
      }
      benchmark::DoNotOptimize(pending.size());
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_LongLineInReads)->Arg(1)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
