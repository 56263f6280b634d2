// Fuzz target: the three frame decoders on any bytes of the lengths that they take, and the
// grid texts of every channel of the new record.
//
// Input: one steering byte, then the frame. Bits 0-1 pick the decoder (0 basic, 1
// housekeeping, 2 extra, 3 housekeeping in its KISS length); bits 2-4 the counters' start (see
// StartCount); with bit 7 set the frame goes to the decoder as it stands, whatever its length,
// otherwise it is cut or padded with zeros to the decoder's length.

#include "FuzzSupport.h"

#include "telemetry/DisplayText.h"
#include "telemetry/FrameDecoders.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace varnok::fuzz {

namespace {

// The number that a grid text stands for, read with "." or "," as the decimal separator.
double NumberOf(std::string text, char decimalSeparator) {
    for (char& c : text)
        if (c == decimalSeparator)
            c = '.';
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    Check(end == text.c_str() + text.size(), "a grid number text is a whole number text");
    return value;
}

bool IsNonFiniteText(const std::string& text) {
    return text == "NaN" || text == "Infinity" || text == "-Infinity";
}

// The grid text of one channel says the value that the record holds.
void CheckChannelText(const TelemetryState& state, int channel, int n, char decimalSeparator) {
    const double value =
        state.Store(StoreOfChannel(channel)).At(n).ChannelValues[static_cast<std::size_t>(channel)];
    const std::optional<std::string> text = ChannelDisplayText(state, channel, n, decimalSeparator);
    if (channel == 74) {
        Check(text.has_value() == (value == 0 || value == 1 || value == 2),
              "the ADCS mode has a text exactly for the modes 0, 1 and 2");
        return;
    }
    Check(text.has_value(), "every other channel of a stored record has a text");
    if (channel == 57 || channel == 67) {
        Check(*text == (value != 0 ? "True" : "False"), "a flag shows True or False");
        return;
    }
    const char other = decimalSeparator == '.' ? ',' : '.';
    Check(text->find(other) == std::string::npos, "only the chosen decimal separator is used");
    if (!std::isfinite(value)) {
        Check(IsNonFiniteText(*text), "a value that is not finite has its own word");
        return;
    }
    const double shown = NumberOf(*text, decimalSeparator);
    if (channel >= 16 && channel <= 18) {
        const std::size_t separator = text->find(decimalSeparator);
        Check(separator != std::string::npos && separator + 3 == text->size(),
              "the gyro rates have exactly two decimals");
        Check(std::fabs(shown - value) <= 0.005 + std::fabs(value) * 1e-14,
              "two decimals are the value rounded to hundredths");
        return;
    }
    Check(text->size() <= 22, "at most 15 significant digits, a sign, a separator, an exponent");
    Check(std::fabs(shown - value) <= std::fabs(value) * 1e-14,
          "the general number text is the value to 15 significant digits");
    const std::size_t separator = text->find(decimalSeparator);
    const std::size_t exponent = text->find('E');
    if (separator != std::string::npos) {
        const std::size_t lastDigit = (exponent == std::string::npos ? text->size() : exponent) - 1;
        Check((*text)[lastDigit] != '0', "no trailing zeros after the separator");
    }
}

} // namespace

int FrameDecodersOneInput(const std::uint8_t* data, std::size_t size) {
    InputBytes input(data, size);
    const std::uint8_t steering = input.Take();
    const int startCount = StartCount(static_cast<std::uint8_t>(steering >> 2));
    const bool asItStands = (steering & 0x80) != 0;

    StoreKind kind = StoreKind::Basic;
    std::size_t length = BasicFrameLength;
    switch (steering & 3) {
    case 1:
        kind = StoreKind::Housekeeping;
        length = HousekeepingFrameLength;
        break;
    case 2:
        kind = StoreKind::Extra;
        length = ExtraFrameLength;
        break;
    case 3:
        kind = StoreKind::Housekeeping;
        length = HousekeepingKissFrameLength;
        break;
    default:
        break;
    }
    std::string frame(input.Rest());
    if (!asItStands)
        frame.resize(length, '\0');

    TelemetryState& state = ProcessState(0);
    ResetState(state, startCount);
    state.CurrentRxTimestamp = "2021-01-07 06:13:20.600 UTC";
    QuietImportSink sink;

    DecodeOutcome outcome = DecodeOutcome::TooLong;
    try {
        switch (kind) {
        case StoreKind::Basic:
            outcome = DecodeBasicFrame(state, sink, frame);
            break;
        case StoreKind::Housekeeping:
            outcome = DecodeHousekeepingFrame(state, sink, frame);
            break;
        case StoreKind::Extra:
            outcome = DecodeExtraFrame(state, sink, frame);
            break;
        }
    } catch (...) {
        // Every field lies at a fixed place inside the frame buffer: nothing may fail.
        Check(false, "a decoder does not throw");
    }

    if (frame.size() > static_cast<std::size_t>(FrameBytesSize)) {
        Check(outcome == DecodeOutcome::TooLong, "a frame longer than the buffer is refused");
        Check(state.Count(kind) == startCount, "a refused frame leaves the counter");
        return 0;
    }
    if (startCount >= StoreCapacity) {
        Check(outcome == DecodeOutcome::StoreFull, "a full store drops the frame");
        Check(state.Count(kind) == StoreCapacity && state.DroppedFrames == 1,
              "a dropped frame is counted, the counter stays");
        return 0;
    }
    Check(outcome == DecodeOutcome::Decoded, "a frame that fits a store with room is decoded");
    const int n = state.Count(kind);
    Check(n == startCount + 1, "one frame, one record");
    Check(state.Store(kind).At(n).RxTimestamp == state.CurrentRxTimestamp,
          "the record carries the receive time");
    for (int channel = FirstChannelOf(kind); channel <= LastChannelOf(kind); ++channel) {
        CheckChannelText(state, channel, n, '.');
        CheckChannelText(state, channel, n, ',');
    }
    if (kind == StoreKind::Basic)
        Touch(state.BasicStore.At(n).ObcTimestamp);
    return 0;
}

} // namespace varnok::fuzz

VARNOK_FUZZ_ENTRY(varnok::fuzz::FrameDecodersOneInput)
