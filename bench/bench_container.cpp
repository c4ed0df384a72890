// Reading a 20 MB compressed container against inflating the same payload with
// plain zlib: the container adds the header checks, the checksum and its
// filter stack, which should cost little next to the inflation itself.
// Both sides inflate the whole payload into a buffer of its size; their
// checksum is of that buffer, taken after the timed runs.
#include "BenchRatio.h"
#include "storage/Filters.h"

#include <random>
#include <zlib.h>

namespace {

constexpr size_t kPayloadSize = 20 * 1024 * 1024;

// Text like a results datapacket: repetitive tags, varying numbers.
const std::string& Payload() {
    static const std::string payload = [] {
        std::mt19937 rng(1977);
        std::string s;
        s.reserve(kPayloadSize + 256);
        while (s.size() < kPayloadSize) {
            s += "<ROW Distrito=\"" + std::to_string(rng() % 24 + 1) + "\" Seccion=\"" +
                 std::to_string(rng() % 2700) + "\" PAN=\"" + std::to_string(rng() % 400) +
                 "\" PRI=\"" + std::to_string(rng() % 400) + "\"/>";
        }
        s.resize(kPayloadSize);
        return s;
    }();
    return payload;
}

const std::string& Container() {
    static const std::string bytes = [] {
        TMemoryStream out;
        TSmartFilter f(out, fmWrite, TSmartFilter::MakeSignature("SCDS"), "", zcDefault);
        f.WriteBuffer(Payload().data(), static_cast<int64_t>(Payload().size()));
        f.Close();
        return out.Bytes();
    }();
    return bytes;
}

uint64_t Checksum(const std::string& bytes) {
    return crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
}

void BM_ContainerRead(benchmark::State& state) {
    const std::string& bytes = Container();
    std::string out(kPayloadSize, '\0');
    for (auto _ : state) {
        TReadOnlyMemoryStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
        TSmartFilter f(in, fmRead, TSmartFilter::MakeSignature("SCDS"), "", zcNone);
        f.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
        f.Close();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayloadSize));
    ReportChecksum(__func__, "the payload", Checksum(out));
}

void BM_PlainInflate(benchmark::State& state) {
    const std::string& bytes = Container();
    std::string out(kPayloadSize, '\0');
    for (auto _ : state) {
        uLongf outLen = static_cast<uLongf>(out.size());
        const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &outLen,
                                  reinterpret_cast<const Bytef*>(bytes.data() + 32),
                                  static_cast<uLong>(bytes.size() - 32));
        if (rc != Z_OK || outLen != kPayloadSize) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayloadSize));
    ReportChecksum(__func__, "the payload", Checksum(out));
}

} // namespace

BENCHMARK(BM_PlainInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainerRead)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return RunWithRatios(argc, argv, {{"BM_ContainerRead", "BM_PlainInflate", 1.3}});
}
