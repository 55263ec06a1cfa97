// libFuzzer target of the telnet reader: any stream a server may send, in pieces of any size,
// with the program's modem-line writes between them. The reader never gives more samples than
// bytes, never keeps more answers than its limit, and (under the sanitizers) never touches
// memory it does not own. Built with -DDSP_FUZZ=ON by clang:
//
//   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DDSP_FUZZ=ON -DDSP_BENCH=OFF
//   cmake --build build-fuzz --target telnet_fuzz && build-fuzz/telnet_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/telnet_com_port.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte sets the piece size (1 to 256), so that every framing is split somewhere.
    const std::size_t piece = std::size_t(data[0]) + 1;
    dsp::TelnetComPort telnet;
    telnet.start();
    std::vector<std::uint8_t> in(data + 1, data + size), samples(piece);
    for (std::size_t at = 0; at < in.size(); at += piece) {
        const std::size_t count = in.size() - at < piece ? in.size() - at : piece;
        if (telnet.receive(in.data() + at, count, samples.data()) > count) std::abort();
        if (telnet.take_outgoing().size() > dsp::TelnetComPort::outgoing_limit_bytes) std::abort();
        telnet.set_modem_lines((at / piece) % 2 == 0, (at / piece) % 3 == 0);
        (void)telnet.unacknowledged();
        (void)telnet.take_events();
    }
    return 0;
}
