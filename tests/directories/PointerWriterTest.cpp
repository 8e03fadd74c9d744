// A pointer directory's element writer: the element record carries the referenced record's identifier
// on the output, which the peer resolves to its own copy; a replacement carries the new record's, a
// removal the name; nothing goes back for what the reader applies; a record the peer does not know
// goes out after its creation record, and one without an identifier yet waits on the FlowOut.
#include <support/PointerCases.h>

#include <Zel/Exception.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qurveltest::directories {
namespace {

using Zel::StreamAdapter;

template <class Case>
class PointerWriter : public PointerEnds<Case> {
protected:
  // One element record of side a's tap as its events.
  std::vector<std::string> elementRecord(std::uint64_t referenced) const {
    return {"H{" + std::to_string(this->sending().entityId().value()) + ",258,1,0,0,0}", "T1",
            referenceValue(referenced), "T3", "commit"};
  }
  std::vector<std::string> removalRecord(char const* key) const {
    return {"H{" + std::to_string(this->sending().entityId().value()) + ",-258,1,0,0,0}", "T1",
            std::string("str:") + key, "T3", "commit"};
  }
};
TYPED_TEST_SUITE(PointerWriter, PointerCases, DirectoryCaseNames);

// --- the records ------------------------------------------------------------------------------------

TYPED_TEST(PointerWriter, AnElementRecordCarriesTheIdentifierOfTheOwnersElementAndResolvesToThePeersCopy) {
  using Case = TypeParam;
  this->mount();
  auto const record = this->owned("r0", 2);
  this->pair.pump();
  std::uint64_t const id = this->idOn(*record);
  ASSERT_NE(id, 0u);
  // The owner's insert went first and gave the record its identifier; the reference is the identifier.
  EXPECT_EQ(this->recordEvents(this->elementRecord(id).front()), this->elementRecord(id));
  auto const copy = this->copyOf("r0");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->parentRaw(), this->ownerCopy());
  EXPECT_EQ(Case::find(*this->receiver, "r0"), copy);
  EXPECT_EQ(Case::members(*this->receiver), 1u);

  this->quiet();
  Case::del(*this->sender, "r0");
  EXPECT_EQ(this->tapA.events, this->removalRecord("r0"));
  this->pair.pump();
  EXPECT_EQ(Case::find(*this->receiver, "r0"), nullptr);
  // The pointer directory only let go of it: the owner's copy stays.
  EXPECT_EQ(this->copyOf("r0"), copy);
}

// Another record under a filed name takes the entry: its element record carries the new identifier.
TYPED_TEST(PointerWriter, AReplacementCarriesTheNewRecordsIdentifier) {
  using Case = TypeParam;
  this->mount();
  auto const first = this->owned("r0", 1);
  auto const others = Case::Owning::make("others");
  others->entityId(Zel::Ptr<Zel::NboAttrLog::Out const>(this->pair.outA), true, true, true);
  auto const second = Case::Owning::file(*others, "r0", 3);
  this->pair.pump();
  this->quiet();
  Case::refer(*this->sender, second);
  std::uint64_t const id = this->idOn(*second);
  ASSERT_NE(id, 0u);
  EXPECT_NE(id, this->idOn(*first));
  EXPECT_EQ(this->tapA.events, this->elementRecord(id));
  this->pair.pump();
  auto const copy = Case::find(*this->receiver, "r0");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy.ptr(), (this->template receivedAt<typename Case::Record>(id)));
  EXPECT_NE(copy, this->copyOf("r0"));
  // The same record again changes nothing and writes nothing.
  this->quiet();
  Case::refer(*this->sender, second);
  EXPECT_TRUE(this->tapA.events.empty());
}

// What the receiving end applies goes nowhere back on its own connection; its other outputs carry
// the change, each with the identifier the copy has there.
TYPED_TEST(PointerWriter, TheReceiverWritesNothingBackAndItsOtherOutputsCarryTheChange) {
  using Case = TypeParam;
  using Bits = Zel::PtrInterface::NotifieeConst::Zel_BitSet;
  Zel::Testing::ConnectedPair onward;
  Zel::Testing::RecordingTap onwardTap;
  onward.outA->tapIs(&onwardTap);
  this->mount();
  auto const onwardAdapter = this->receiver->zelNboAttrLogSaIs(Bits(0), 0, onward.outA, nullptr);
  this->owned("r0");
  this->pair.pump();
  auto const copy = this->copyOf("r0");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Case::find(*this->receiver, "r0"), copy);
  EXPECT_TRUE(writes(this->tapB, 258).empty());
  EXPECT_FALSE(this->receiving().flagsHave(StreamAdapter::echoBit));
  auto const copyAdapter = copy->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(onward.outA));
  ASSERT_NE(copyAdapter, nullptr);
  EXPECT_EQ(writes(onwardTap, 258), std::vector<std::string>{referenceValue(copyAdapter->entityId().value())});

  Case::del(*this->sender, "r0");
  this->pair.pump();
  EXPECT_EQ(Case::find(*this->receiver, "r0"), nullptr);
  EXPECT_TRUE(writes(this->tapB, -258).empty());
  EXPECT_FALSE(this->receiving().flagsHave(StreamAdapter::echoBit));
  EXPECT_EQ(writes(onwardTap, -258), std::vector<std::string>{"str:r0"});
  onward.outA->tapIs(nullptr);
}

// --- records the peer does not have ---------------------------------------------------------------------

// A record that no connected directory owns reaches the peer by its creation record, written ahead of
// the element record that names it; the peer files the record it built.
TYPED_TEST(PointerWriter, ARecordThePeerDoesNotHaveGoesOutAfterItsCreationRecord) {
  using Case = TypeParam;
  this->mount();
  auto const loose = Case::made("loose", 2);
  Case::refer(*this->sender, loose);
  std::uint64_t const id = this->idOn(*loose);
  ASSERT_NE(id, 0u);
  auto const all = this->records();
  auto const creation = std::find_if(all.begin(), all.end(), [](auto const& r) { return r.front() == "H{1,136,1,0,0,0}"; });
  auto const element = std::find(all.begin(), all.end(), this->elementRecord(id));
  ASSERT_NE(creation, all.end());
  ASSERT_NE(element, all.end());
  EXPECT_LT(creation - all.begin(), element - all.begin());
  EXPECT_NE(std::find(creation->begin(), creation->end(), std::string("type:") + Case::Record::zelFullName), creation->end());
  this->pair.pump();
  auto const copy = Case::find(*this->receiver, "loose");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy.ptr(), (this->template receivedAt<typename Case::Record>(id)));
  EXPECT_EQ(copy->lane(), loose->lane());
  EXPECT_EQ(copy->parentRaw(), nullptr);

  Case::del(*this->sender, "loose");
  this->pair.pump();
  EXPECT_EQ(Case::find(*this->receiver, "loose"), nullptr);
  EXPECT_EQ(Case::members(*this->receiver), 0u);
}

// A reference removed before its record could get an identifier never reaches the peer: the name goes
// out as a removal, and no creation record or element record is written for the record.
TYPED_TEST(PointerWriter, AReferenceRemovedBeforeItsRecordHadAnIdentifierLeavesNothingBehind) {
  using Case = TypeParam;
  this->mount();
  auto const kept = this->owned("kept");
  this->pair.pump();
  this->policy->entityIdAvailable = [](Zel::Entity const& entity, Zel::NboAttrLog::Out const&) {
    return entity.name() != Zel::Name("never");
  };
  auto const never = Case::made("never");
  this->quiet();
  Case::refer(*this->sender, never);
  EXPECT_TRUE(this->tapA.events.empty());
  Case::del(*this->sender, "never");
  this->pair.pump();
  EXPECT_EQ(this->idOn(*never), 0u);
  EXPECT_TRUE(writes(this->tapA, 258).empty());
  EXPECT_TRUE(writes(this->tapA, 136).empty());
  EXPECT_EQ(Case::find(*this->receiver, "never"), nullptr);
  EXPECT_EQ(filedNames<Case>(*this->receiver), std::vector<std::string>{"kept"});
  EXPECT_EQ(this->pair.a->flowOutCount(), 0u);
}

// --- pending names -------------------------------------------------------------------------------------

// Changes of one name while the output has no room leave the name pending once, and what goes out
// is the entry as it is when the pass sends it.
TYPED_TEST(PointerWriter, APendingNameGoesOutAsTheEntryStandsWhenItIsSent) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  this->mount();
  auto const first = this->owned("r0", 1, false);
  auto const second = this->owned("r1", 2, false);
  this->pair.pump();
  this->quiet();
  this->pair.outA->sufficientBufferHookIs([] { return false; });
  Case::refer(*this->sender, first);
  Case::refer(*this->sender, second);
  Case::del(*this->sender, "r0");
  EXPECT_TRUE(this->tapA.headers.empty());
  auto* const flowOut = this->sendingFlowOut();
  ASSERT_NE(flowOut, nullptr);
  auto keys = Log::dirtyKeys(*flowOut);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"r0", "r1"}));
  this->pair.outA->sufficientBufferHookIs(nullptr);
  this->pair.pump();
  EXPECT_EQ(writes(this->tapA, 258), std::vector<std::string>{referenceValue(this->idOn(*second))});
  EXPECT_EQ(writes(this->tapA, -258), std::vector<std::string>{"str:r0"});
  EXPECT_EQ(filedNames<Case>(*this->receiver), std::vector<std::string>{"r1"});
  EXPECT_EQ(Case::find(*this->receiver, "r1"), this->copyOf("r1"));
  EXPECT_EQ(this->pair.a->flowOutCount(), 0u);
}

// A record filed and referred to while the output is full: the reference's pass may run ahead of its
// owner's. The record's owner is on the output, so the reference waits for the owner's insert, which
// gives the record its identifier, instead of announcing the record by a creation record of its own:
// the peer has one copy, its owning directory's, and the reference resolves to it.
TYPED_TEST(PointerWriter, AReferenceAheadOfItsOwnersInsertResolvesToTheOwnersCopy) {
  using Case = TypeParam;
  this->mount();
  auto const early = this->owned("early", 0, false);
  this->pair.pump();
  this->pair.outA->sufficientBufferHookIs([] { return false; });
  Case::refer(*this->sender, early);  // the pointer directory's pass comes first
  auto const late = this->owned("late", 3);
  EXPECT_EQ(this->idOn(*late), 0u);
  this->pair.outA->sufficientBufferHookIs(nullptr);
  this->pair.pump();
  auto const all = this->records();
  std::uint64_t const id = this->idOn(*late);
  auto const element = std::find(all.begin(), all.end(), this->elementRecord(id));
  auto const creation = std::find_if(all.begin(), all.end(), [](auto const& r) { return r.front() == "H{1,136,1,0,0,0}"; });
  auto const insert = std::find_if(all.begin(), all.end(), [](auto const& r) {
    return r.front().find(",258,1,0,151,0}") != std::string::npos && std::find(r.begin(), r.end(), "str:late") != r.end();
  });
  ASSERT_NE(element, all.end());
  ASSERT_NE(insert, all.end());
  EXPECT_EQ(creation, all.end());
  EXPECT_LT(insert - all.begin(), element - all.begin());
  auto const copy = this->copyOf("late");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Case::find(*this->receiver, "late"), copy);
  EXPECT_EQ(copy.ptr(), (this->template receivedAt<typename Case::Record>(id)));
  EXPECT_EQ(copy->lane(), late->lane());
  EXPECT_EQ(Case::Owning::members(*this->ownerCopy()), 2u);
}

// --- refusals ----------------------------------------------------------------------------------------

// An output that refuses an element record once gets it again whole; one that keeps refusing holds
// the writer for a bounded number of attempts, and the name waits, with the deferred bit, for the
// next pass.
TYPED_TEST(PointerWriter, ARefusedElementRecordIsWrittenAgainWholeOrLeftPendingForTheNextPass) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  this->mount();
  auto const r0 = this->owned("r0", 0, false);
  auto const r1 = this->owned("r1", 1, false);
  this->pair.pump();
  this->quiet();
  this->pair.outA->recordExceptionCountdownIs(1);
  Case::refer(*this->sender, r0);
  EXPECT_EQ(std::count(this->tapA.events.begin(), this->tapA.events.end(), "abandon"), 1);
  EXPECT_EQ(writes(this->tapA, 258), std::vector<std::string>{referenceValue(this->idOn(*r0))});
  this->pair.a->flush();
  EXPECT_EQ(this->received(), 1u);
  EXPECT_EQ(Case::find(*this->receiver, "r0"), this->copyOf("r0"));

  this->quiet();
  this->pair.outA->recordExceptionCountdownIs(1000);
  Case::refer(*this->sender, r1);
  EXPECT_EQ(std::count(this->tapA.events.begin(), this->tapA.events.end(), "abandon"),
            static_cast<long>(Zel::NboAttrLog::Out::recordAttemptLimit));
  EXPECT_TRUE(this->inserts().empty());
  auto* const flowOut = this->sendingFlowOut();
  ASSERT_NE(flowOut, nullptr);
  EXPECT_EQ(Log::dirtyKeys(*flowOut), std::vector<std::string>{"r1"});
  EXPECT_NE(flowOut->zelDataBits() & Zel::NboAttrLog::FlowOut::stopHereBit, 0);
  this->pair.outA->recordExceptionCountdownIs(0);
  this->pair.pump();
  EXPECT_EQ(Case::find(*this->receiver, "r1"), this->copyOf("r1"));
  EXPECT_EQ(this->pair.a->flowOutCount(), 0u);
}

// The creation record of a record the peer does not have, refused: the identifier it was for is taken
// back, so that the next pass writes the creation record again before the element record, and the
// peer never reads an identifier it cannot resolve.
TYPED_TEST(PointerWriter, ARefusedCreationRecordIsWrittenAgainBeforeTheElementRecord) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  this->mount();
  auto const loose = Case::made("loose", 1);
  this->pair.outA->recordExceptionCountdownIs(1000);
  Case::refer(*this->sender, loose);
  // The creation record's own attempts, and no element record's.
  EXPECT_EQ(std::count(this->tapA.events.begin(), this->tapA.events.end(), "abandon"),
            static_cast<long>(Zel::NboAttrLog::Out::recordAttemptLimit));
  EXPECT_TRUE(this->inserts().empty());
  EXPECT_EQ(this->idOn(*loose), 0u);
  auto* const flowOut = this->sendingFlowOut();
  ASSERT_NE(flowOut, nullptr);
  EXPECT_EQ(Log::dirtyKeys(*flowOut), std::vector<std::string>{"loose"});
  EXPECT_NE(flowOut->zelDataBits() & Zel::NboAttrLog::FlowOut::stopHereBit, 0);
  this->pair.outA->recordExceptionCountdownIs(0);
  this->pair.pump();
  std::uint64_t const id = this->idOn(*loose);
  ASSERT_NE(id, 0u);
  auto const copy = Case::find(*this->receiver, "loose");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy.ptr(), (this->template receivedAt<typename Case::Record>(id)));
  EXPECT_EQ(copy->lane(), loose->lane());
}

} // namespace
} // namespace qurveltest::directories
