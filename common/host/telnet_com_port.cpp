// The telnet client of a serial port served on the network: libtelnet parses the stream and
// keeps the option states; this file asks for the converter's line (115200 8N1, no flow
// control), DTR and RTS, and follows the server's acknowledgements.
#include "host/telnet_com_port.h"

#include <libtelnet.h>

#include <algorithm>
#include <cstring>

namespace dsp {

namespace {

// The COM-port control option and its commands; the server answers a command with it + 100.
constexpr unsigned char com_port_option = 44;
constexpr std::uint8_t set_baud_rate = 1, set_data_size = 2, set_parity = 3, set_stop_size = 4,
                       set_control = 5;
constexpr std::uint8_t server_reply_offset = 100;
constexpr std::uint32_t parity_none = 1, one_stop_bit = 1;
constexpr std::uint32_t control_no_flow = 1, control_dtr_on = 8, control_dtr_off = 9, control_rts_on = 11,
                        control_rts_off = 12;

// What the client takes part in: binary both ways, COM-port control as the client only,
// suppressed go-ahead. Every other option the server offers or asks for is refused.
const telnet_telopt_t supported_options[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {com_port_option, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

}  // namespace

TelnetComPort::TelnetComPort() {
    telnet_ = telnet_init(supported_options, &TelnetComPort::on_event, 0, this);
}

TelnetComPort::~TelnetComPort() {
    if (telnet_) telnet_free(telnet_);
}

void TelnetComPort::on_event(telnet_t*, telnet_event_t* event, void* self) {
    static_cast<TelnetComPort*>(self)->handle(*event);
}

void TelnetComPort::start() {
    if (!telnet_) return;
    ask(set_baud_rate, 115200, 4, "115200 bit/s");
    ask(set_data_size, 8, 1, "8 data bits");
    ask(set_parity, parity_none, 1, "no parity");
    ask(set_stop_size, one_stop_bit, 1, "1 stop bit");
    ask(set_control, control_no_flow, 1, "no flow control");
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_WILL, com_port_option);
}

// The control values of one modem line (on and off) ask for the same thing: a newer request
// of the same setting takes the place of the older one, so the list holds one request per
// setting however often the program changes its lines.
std::uint32_t TelnetComPort::setting_of(std::uint8_t command, std::uint32_t value) {
    if (command != set_control) return 0;
    if (value == control_dtr_on || value == control_dtr_off) return control_dtr_on;
    if (value == control_rts_on || value == control_rts_off) return control_rts_on;
    return value;
}

void TelnetComPort::ask(std::uint8_t command, std::uint32_t value, int value_bytes, const std::string& words) {
    const Request request{command, value, value_bytes, false, false, words};
    const auto same_setting = [&](const Request& asked) {
        return asked.command == command && setting_of(command, asked.value) == setting_of(command, value);
    };
    if (const auto older = std::find_if(requests_.begin(), requests_.end(), same_setting); older != requests_.end())
        *older = request;  // an answer to the older one no longer matches
    else
        requests_.push_back(request);
    send_pending();
}

void TelnetComPort::set_modem_lines(bool dtr_on, bool rts_on) {
    if (lines_asked_ && dtr_on == dtr_on_ && rts_on == rts_on_) return;
    if (!lines_asked_ || dtr_on != dtr_on_)
        ask(set_control, dtr_on ? control_dtr_on : control_dtr_off, 1, dtr_on ? "DTR on" : "DTR off");
    if (!lines_asked_ || rts_on != rts_on_)
        ask(set_control, rts_on ? control_rts_on : control_rts_off, 1, rts_on ? "RTS on" : "RTS off");
    lines_asked_ = true;
    dtr_on_ = dtr_on;
    rts_on_ = rts_on;
}

// The requests not sent yet go out once the server agreed to the option.
void TelnetComPort::send_pending() {
    if (!agreed_ || !telnet_) return;
    for (Request& request : requests_) {
        if (request.sent) continue;
        unsigned char data[5] = {request.command};
        for (int i = 0; i < request.value_bytes; ++i)
            data[1 + i] = static_cast<unsigned char>(request.value >> (8 * (request.value_bytes - 1 - i)));
        telnet_subnegotiation(telnet_, com_port_option, reinterpret_cast<const char*>(data),
                              std::size_t(1 + request.value_bytes));
        request.sent = true;
    }
}

// libtelnet starts decompressing the stream when a server sends a COMPRESS2 subnegotiation,
// asked for or not; what follows is then lost as a stream that does not inflate. The start of
// such a subnegotiation is turned into one of the binary option, which the parser passes by.
void TelnetComPort::keep_compression_off(std::uint8_t* bytes, std::size_t count) {
    constexpr std::uint8_t iac = 255, sb = 250, will = 251, dont = 254, compress2 = 86;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        switch (framing_) {
        case Framing::data:
            if (byte == iac) framing_ = Framing::command;
            break;
        case Framing::command:
            framing_ = byte == sb ? Framing::subnegotiation_option
                       : byte >= will && byte <= dont ? Framing::option
                                                      : Framing::data;
            break;
        case Framing::option:
            framing_ = Framing::data;
            break;
        case Framing::subnegotiation_option:
            if (byte == compress2) bytes[i] = TELNET_TELOPT_BINARY;
            framing_ = Framing::data;  // the subnegotiation's bytes frame as data do
            break;
        }
    }
}

std::size_t TelnetComPort::receive(std::uint8_t* bytes, std::size_t count, std::uint8_t* samples) {
    if (!telnet_ || count == 0) return 0;
    keep_compression_off(bytes, count);
    samples_ = samples;
    sample_count_ = 0;
    telnet_recv(telnet_, reinterpret_cast<const char*>(bytes), count);
    samples_ = nullptr;
    return sample_count_;
}

void TelnetComPort::handle(const telnet_event_t& event) {
    switch (event.type) {
    case TELNET_EV_DATA:
        // The data of one receive never outgrows the bytes received.
        if (samples_ && event.data.size > 0) {
            std::memcpy(samples_ + sample_count_, event.data.buffer, event.data.size);
            sample_count_ += event.data.size;
        }
        break;
    case TELNET_EV_SEND:
        if (outgoing_.size() + event.data.size <= outgoing_limit_bytes)
            outgoing_.append(event.data.buffer, event.data.size);
        break;
    case TELNET_EV_DO:
        if (event.neg.telopt == com_port_option && !agreed_) {
            agreed_ = true;
            refused_ = false;
            note("server agrees to COM-port control");
            send_pending();
        }
        break;
    case TELNET_EV_DONT:
        if (event.neg.telopt == com_port_option && !refused_) {
            refused_ = true;
            agreed_ = false;
            note("server refuses COM-port control");
        }
        break;
    case TELNET_EV_SUBNEGOTIATION:
        if (event.sub.telopt == com_port_option)
            server_answered(reinterpret_cast<const std::uint8_t*>(event.sub.buffer), event.sub.size);
        break;
    case TELNET_EV_WARNING:
    case TELNET_EV_ERROR:
        // A subnegotiation beyond the parser's limit, a stray command: the parser goes on
        // with the data that follows.
        note(std::string("telnet: ") + (event.error.msg ? event.error.msg : "protocol error"));
        break;
    default:
        break;
    }
}

// An acknowledgement: the command + 100 and the value the server now uses.
void TelnetComPort::server_answered(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || data[0] <= server_reply_offset) return;
    const std::uint8_t command = std::uint8_t(data[0] - server_reply_offset);
    for (Request& request : requests_) {
        if (!request.sent || request.acknowledged || request.command != command) continue;
        if (size != std::size_t(1 + request.value_bytes)) continue;
        std::uint32_t value = 0;
        for (int i = 0; i < request.value_bytes; ++i) value = value << 8 | data[1 + i];
        // Control replies carry the setting they answer; the others the line's new value.
        if (command == set_control && value != request.value) continue;
        if (value == request.value) {
            request.acknowledged = true;
            note("server acknowledges " + request.words);
        }
        return;
    }
}

std::string TelnetComPort::unacknowledged() const {
    if (refused_) return "COM-port control";
    std::string words;
    for (const Request& request : requests_) {
        if (request.acknowledged) continue;
        if (!words.empty()) words += ", ";
        words += request.words;
    }
    return words;
}

std::string TelnetComPort::take_outgoing() {
    std::string bytes;
    bytes.swap(outgoing_);
    return bytes;
}

void TelnetComPort::note(const std::string& event) {
    // A flood of warnings keeps only the first few for the trace.
    if (events_.size() < 16) events_.push_back(event);
}

std::vector<std::string> TelnetComPort::take_events() {
    std::vector<std::string> events;
    events.swap(events_);
    return events;
}

}  // namespace dsp
