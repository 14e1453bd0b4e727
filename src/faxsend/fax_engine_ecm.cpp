// Error correction mode in the Class 1 engine (T.30 Annex A, T.4 Annex A):
// each page is coded whole, cut into partial pages of up to 256 frames of 256
// octets and sent as HDLC frames in page-data mode. PPS follows each partial
// page; the frames a PPR asks for go out again; after the fourth PPR for a
// partial page CTC continues at the next lower rate, or at the lowest rate
// EOR gives the partial page up when the last round repaired nothing; RNR is
// answered with RR.
#include "fax_engine.h"

#include "engine_timing.h"
#include "serial_dispatcher.h"

#include "faxconv/mh_encoder.h"

#include "common/cp1251.h"
#include "common/fax_codes.h"

namespace nimbra::fax {

using namespace engine;

namespace {

// PPRs for one partial page before CTC or EOR.
constexpr int kPprsBeforeCtcOrEor = 4;
// T.30's T5: how long a receiver may stay not ready.
constexpr auto kNotReadyLimit = std::chrono::seconds(60);
// Flags before the first frame: 100 ms of the line rate, for the far end's
// receiver to settle after its training.
int preambleFlags(std::uint32_t bitsPerSecond)
{
    return static_cast<int>(bitsPerSecond / 80);
}

} // namespace

// The page being sent, coded (when it is new) and framed: every frame of the
// partial page, or those the far end asked for again.
int FaxEngine::buildEcmPage()
{
    if (!ecmPageReady_) {
        if (coverPending_) {
            sendingCover_ = true;
            coverPending_ = false;
            if (const int result = coverIsNfx_ ? openNfxCover() : openTextCover(); result != ecOK)
                return result;
        }
        std::vector<std::uint8_t> page;
        startPageLines([&page](std::span<const std::uint8_t> line) { page.insert(page.end(), line.begin(), line.end()); });
        for (int i = 0; i < kLeadingBlankLines; ++i)
            emitBlankLine();
        if (!settings_.headerLine.empty())
            if (const int result = writeHeaderLine(); result != ecOK)
                return result;
        if (sendingCover_ && !coverIsNfx_) {
            if (const int result = settings_.textRenderer->prepare(PageTextRenderer::kLargeFont, fine_, wide_);
                result != ecOK)
                return result;
            std::vector<std::vector<std::uint8_t>> rows;
            for (const auto& text : coverTextLines_) {
                const std::string line = utf8ToCp1251(expandHeaderMacros(cp1251ToUtf8(text)));
                if (const int result = settings_.textRenderer->render(line, rows); result != ecOK)
                    return result;
                for (const auto& row : rows)
                    emitMhLine(row);
            }
            emitEndOfPage();
        } else {
            // The file's page as it is (its own end-of-page code included),
            // or coded again.
            for (bool more = true; more;) {
                if (const int result = readRecord(more); result != ecOK)
                    return result;
                if (!more)
                    break;
                if (transcoder_)
                    transcoder_->pageData(readBuffer_);
                else
                    page.insert(page.end(), readBuffer_.begin(), readBuffer_.end());
            }
            if (transcoder_)
                transcoder_->endPage();
        }
        transcoder_.reset();
        ecmPage_.assign(std::move(page));
        ecmPageReady_ = true;
        ecmBlockSent_ = false;
        pprCount_ = 0;
        framesRequestedBefore_ = ecmPage_.framesInBlock();
    }
    if (ecmBlockSent_) {
        std::lock_guard guard(valuesLock_);
        framesResent_ += ecmPage_.pendingFrames();
    }
    ecmBlockSent_ = true;
    ecmStream_ = ecmPage_.stream(preambleFlags(kRateTable[speedIndex_].bitsPerSecond));
    ecmStreamQueued_ = 0;
    return ecOK;
}

// The frame of the post-page exchange.
std::vector<std::uint8_t> FaxEngine::postPageFrame() const
{
    switch (postPage_) {
    case PostPageMessage::Pps:
        return ppsFrame(pageEndFcf(), ecmPageCounter_, ecmPage_.block(), ecmPage_.framesInBlock());
    case PostPageMessage::Eor: return eorFrame(pageEndFcf());
    case PostPageMessage::Ctc: return ctcFrame(ctcRate_);
    case PostPageMessage::Rr: return shortFrame(fcfSendRr);
    default: return shortFrame(morePages_ ? fcfSendMps : fcfSendEop);
    }
}

// PPS and EOR say what follows the partial page: more of the page (NULL),
// another page (MPS) or nothing (EOP).
std::uint8_t FaxEngine::pageEndFcf() const
{
    if (!ecmPage_.lastBlock())
        return kFcf2Null;
    return morePages_ ? fcfSendMps : fcfSendEop;
}

void FaxEngine::postPageMessage(PostPageMessage message)
{
    postPage_ = message;
    postPageTries_ = 0;
    setState(stPostPageStart);
}

// The far end's answer in the post-page exchange; false for an answer that is
// not one of error correction's.
bool FaxEngine::ecmAnswer()
{
    const std::uint8_t fcf = withoutXBit(lastFcf_);
    if (fcf != fcfRnr)
        notReadySince_.reset();
    switch (fcf) {
    case fcfMcf:
        ecmBlockAccepted();
        return true;
    case fcfErr:
        ecmGaveUp_ = true;
        ecmBlockAccepted();
        return true;
    case fcfPpr:
        ecmFramesRequested();
        return true;
    case fcfCtr: {
        // The retransmissions go on at the rate CTC announced, with long
        // training.
        {
            std::lock_guard guard(valuesLock_);
            speedIndex_ = ctcRate_;
        }
        updateMinimumLineLength();
        pprCount_ = 0;
        command("AT+FTM=" + std::to_string(kRateTable[speedIndex_].tcfCode));
        setState(stPageConnect);
        return true;
    }
    case fcfRnr: {
        const auto now = std::chrono::steady_clock::now();
        if (!notReadySince_)
            notReadySince_ = now;
        if (now - *notReadySince_ > kNotReadyLimit)
            failAfterDcn(ecTimeout);
        else
            postPageMessage(PostPageMessage::Rr);
        return true;
    }
    case fcfCrp:
        postPageMessage(postPage_); // the far end asks for the message again
        return true;
    default:
        return false;
    }
}

// MCF (or ERR after EOR): the next partial page, the next page, or goodbye.
void FaxEngine::ecmBlockAccepted()
{
    if (ecmPage_.nextBlock()) {
        ecmBlockSent_ = false;
        pprCount_ = 0;
        framesRequestedBefore_ = ecmPage_.framesInBlock();
        command("AT+FTM=" + std::to_string(kRateTable[speedIndex_].pageCode));
        setState(stPageConnect);
        return;
    }
    ecmPageReady_ = false;
    ++ecmPageCounter_;
    if (const int result = advancePage(); result != ecOK) {
        failAfterDcn(result);
        return;
    }
    nextPageOrGoodbye();
}

// PPR: the frames it names go out again; from the fourth PPR on CTC or EOR
// first.
void FaxEngine::ecmFramesRequested()
{
    ++pprCount_;
    const int requested = ecmPage_.request(lastPprFrames_);
    if (pprCount_ < kPprsBeforeCtcOrEor) {
        framesRequestedBefore_ = requested;
        command("AT+FTM=" + std::to_string(kRateTable[speedIndex_].pageCode));
        setState(stPageConnect);
        return;
    }
    // A lower rate is the remedy for a line that damages frames; at the
    // lowest rate the partial page is given up once a round repairs nothing.
    const bool progress = requested < framesRequestedBefore_;
    framesRequestedBefore_ = requested;
    const int lower = stepDownRate(speedIndex_, localRates_, remote_.rates);
    if (!lower && !progress) {
        postPageMessage(PostPageMessage::Eor);
        return;
    }
    ctcRate_ = lower ? lower : speedIndex_;
    postPageMessage(PostPageMessage::Ctc);
}

} // namespace nimbra::fax
