#include "frames/CaptureSplitter.h"

#include "frames/CaptureFile.h"

namespace varnok {

namespace {

// A text timestamp record's time is the 27 characters that end with its first "UTC", of
// which 24 stand before it.
constexpr std::size_t CharactersBeforeUtc = 24;
constexpr std::size_t TimestampTextLength = 27;

} // namespace

void CaptureSplitter::Reset() {
    started_ = false;
    held_.clear();
    long_ = false;
}

std::string_view CaptureSplitter::Unescaped(std::string_view raw) {
    if (raw.find(FESC) == std::string_view::npos)
        return raw;
    KissUnescapeInto(raw, scratch_);
    return scratch_;
}

void CaptureSplitter::Hold(std::string_view segment) {
    if (long_) {
        if (longTimestamp_ && !longSettled_)
            ScanLongTimestamp(segment);
        if (describedStart_ > 0)
            CountLongPiece(segment);
        return;
    }
    held_.append(segment);
    if (held_.size() > LongPieceLimit)
        EnterLongPiece();
}

void CaptureSplitter::EnterLongPiece() {
    long_ = true;
    longTimestamp_ = held_.front() == TimestampCommand;
    longSettled_ = !longTimestamp_;
    heldFesc_ = false;
    longLength_ = 0;
    longTail_.clear();
    longFrame_.assign(1, TimestampCommand); // no time, until one is found
    if (longTimestamp_)
        ScanLongTimestamp(held_);
    if (describedStart_ > 0) {
        // The held bytes unescape to at least half their number, far more than a log shows,
        // so a FESC at their end cannot change the start kept here.
        KissUnescapeInto(held_, scratch_);
        describedBytes_.assign(scratch_, 0, describedStart_);
        describedLength_ = 0;
        countFesc_ = false;
        CountLongPiece(held_);
    }
    held_.clear();
}

// Adds the unescaped length of a long piece's next raw bytes: a FESC followed by TFEND or
// TFESC is one byte, and a FESC followed by anything else stands for itself.
void CaptureSplitter::CountLongPiece(std::string_view raw) {
    if (raw.empty())
        return;
    std::size_t followers = 0; // bytes that only complete an escape
    std::size_t at = 0;
    if (countFesc_) {
        countFesc_ = false;
        if (raw.front() == TFEND || raw.front() == TFESC) {
            followers = 1;
            at = 1;
        }
    }
    while ((at = raw.find(FESC, at)) != std::string_view::npos) {
        if (at + 1 == raw.size()) {
            countFesc_ = true;
            break;
        }
        const char next = raw[at + 1];
        if (next == TFEND || next == TFESC) {
            ++followers;
            at += 2;
        } else {
            at += 1;
        }
    }
    describedLength_ += raw.size() - followers;
}

// A long piece goes to onLongPiece when pieces are described, unless it is a timestamp record
// whose time was found.
bool CaptureSplitter::DescribesHeldPiece() const {
    return long_ && describedStart_ > 0 && !(longTimestamp_ && longFrame_.size() > 1);
}

// Looks for the record's first "UTC" in its next raw bytes, unescaped. A FESC at the end of
// the bytes is kept back until the byte after it shows what it stands for.
void CaptureSplitter::ScanLongTimestamp(std::string_view raw) {
    std::string bytes;
    if (heldFesc_)
        bytes.push_back(FESC);
    bytes.append(raw);
    heldFesc_ = !bytes.empty() && bytes.back() == FESC;
    if (heldFesc_)
        bytes.pop_back();
    KissUnescapeInto(bytes, scratch_);

    const std::size_t before = longTail_.size();
    longTail_ += scratch_;
    const std::size_t utc = longTail_.find("UTC");
    if (utc != std::string::npos) {
        // The position of "UTC" in the whole record, its command byte included.
        const std::uint64_t position = longLength_ - before + utc;
        if (position >= CharactersBeforeUtc)
            longFrame_ += longTail_.substr(utc - CharactersBeforeUtc, TimestampTextLength);
        longSettled_ = true;
        return;
    }
    longLength_ += scratch_.size();
    // Keep what a "UTC" still to come needs: the 24 characters before it and two of its own.
    const std::size_t keep = CharactersBeforeUtc + 2;
    if (longTail_.size() > keep)
        longTail_.erase(0, longTail_.size() - keep);
}

std::string_view CaptureSplitter::CompleteHeldPiece() {
    if (!long_)
        return held_.empty() ? std::string_view() : Unescaped(held_);
    // A FESC kept back at the end stays as it is, which adds no "UTC".
    if (longTimestamp_)
        return longFrame_;
    return {};
}

} // namespace varnok
