// The client side of a telnet connection with the COM-port control option (a serial port
// served on the network, as ser2net's telnet(rfc2217) accepter offers it): the converter's
// bytes out of the telnet stream, the line settings and modem lines asked of the server, and
// what the server acknowledged. Pure byte handling, no sockets: the caller moves the bytes.
// Telnet parsing is libtelnet's.
//
//   TelnetComPort telnet;
//   telnet.start();                                   // queued: WILL COM-PORT-OPTION, BINARY
//   send_to_server(telnet.take_outgoing());
//   std::size_t samples = telnet.receive(from_server, got, sample_bytes);  // samples <= got
//   telnet.set_modem_lines(true, true);               // DTR and RTS on
//   if (!telnet.unacknowledged().empty()) ...         // after a while: tell the operator once
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace dsp {

class TelnetComPort {
public:
    TelnetComPort();
    ~TelnetComPort();
    TelnetComPort(const TelnetComPort&) = delete;
    TelnetComPort& operator=(const TelnetComPort&) = delete;

    // Queues the opening negotiation: the client will use COM-port control, both sides send
    // binary (every byte value is a sample).
    void start();
    // Takes count bytes from the server; writes the converter's bytes among them to samples
    // (room for count bytes) and returns how many. Commands, negotiations and subnegotiations
    // are answered or dropped; a subnegotiation longer than the parser's limit is dropped.
    // The bytes may be changed (see keep_compression_off).
    std::size_t receive(std::uint8_t* bytes, std::size_t count, std::uint8_t* samples);
    // Asks for DTR and RTS on or off (sent now when the option is agreed, else once it is).
    void set_modem_lines(bool dtr_on, bool rts_on);
    // The bytes to send to the server, in order; at most outgoing_limit_bytes are kept (a
    // server that floods negotiations gets no more answers once they pile up unsent).
    std::string take_outgoing();
    static constexpr std::size_t outgoing_limit_bytes = 16 * 1024;

    // The server agreed to COM-port control, refused it, or has not answered yet.
    bool com_port_agreed() const { return agreed_; }
    bool com_port_refused() const { return refused_; }
    // What was asked and not (or not as asked) acknowledged so far, in words
    // ("115200 bit/s, DTR on"); the COM-port option itself when the server refused it.
    std::string unacknowledged() const;
    // Events worth a trace line since the last call ("server agrees to COM-port control").
    std::vector<std::string> take_events();

private:
    // One setting asked of the server: the command, its value, whether it was acknowledged.
    struct Request {
        std::uint8_t command = 0;
        std::uint32_t value = 0;
        int value_bytes = 1;
        bool sent = false, acknowledged = false;
        std::string words;
    };
    static void on_event(telnet_t* telnet, telnet_event_t* event, void* self);
    void handle(const telnet_event_t& event);
    static std::uint32_t setting_of(std::uint8_t command, std::uint32_t value);
    void ask(std::uint8_t command, std::uint32_t value, int value_bytes, const std::string& words);
    void send_pending();
    void server_answered(const std::uint8_t* data, std::size_t size);
    void note(const std::string& event);
    void keep_compression_off(std::uint8_t* bytes, std::size_t count);

    telnet_t* telnet_ = nullptr;
    std::vector<Request> requests_;  // one per setting: at most the line's five and DTR, RTS
    bool agreed_ = false, refused_ = false;
    bool dtr_on_ = false, rts_on_ = false, lines_asked_ = false;
    std::string outgoing_;
    std::vector<std::string> events_;
    // Where the samples of the receive under way go.
    std::uint8_t* samples_ = nullptr;
    std::size_t sample_count_ = 0;
    // Where keep_compression_off is in the telnet framing, across receives.
    enum class Framing { data, command, option, subnegotiation_option } framing_ = Framing::data;
};

}  // namespace dsp
