// What every keyed row shares: a collection attribute whose values go by key (a record's name) in
// a name-keyed map of the holder's (Zel::HashMap). Each change is one key: the reactors hear it with
// the key, the adapter writes the key's element (or leaves the key dirty on its FlowOut), and a
// reflection handle reaches one key or walks them all.
//
// A keyed row kind derives from KeyedRow (end of this file), which gives it Map, `map(holder)`,
// keyedReactor, keyedWriter, mutator and deleter (the reactor interface's keyed slot, the adapter's
// writer of one key, the holder's xIs and xDel(name)), its writer, its reflection and iterators, the
// markers' hooks, the removal record's decoder and `elementSent` (keyedElementSent). The kind names,
// besides the hooks of RowDefaults it takes part in:
//   Element             the record an entry stands for;
//   heldBy(entry), recordOf(entry)   the record of a map's entry, typed and as a counted object;
//   found(holder, key)  the holder's lookup x(name) (a read counts);
//   insertSent(adapter, element, out) and receivedElement(adapter, element)   the kind's own record
//                       of a filed element, and what the writer does with one while the adapter's
//                       reader applies it;
//   resyncMarked(adapter, entry), receivedAgain(adapter, entry)   the begin marker's mark of an
//                       entry, and whether an entry was received since (keyedMarked);
//   keyName             the key argument's name in reflection's type errors; reflectedSet(handle,
//                       holder, value, name) reflection's set (keyedAttributeOp);
//   entryRemoved(holder, entry, name)   a filed entry's removal (keyedDel, keyedDelAt, keyedDelAll):
//                       the removed record, or null when the map no longer held the entry.
//
// On the FlowOut a keyed row has a synced flag (its dirty bit, set once the collection went out
// whole, RecordFlowOut) and its dirty keys (DirtyKeys), and the flow-out pass runs the row's walk
// (collectionWalk) in its place, which resumes at a key's place in the map's order.
#pragma once

#include <Zel/Demuxer.h>
#include <Zel/Entity.h>
#include <Zel/GenericIf.h>
#include <Zel/HashMap.h>
#include <Zel/NboAttrLog.h>
#include <Zel/Notifiee.h>
#include <Zel/Ptr.h>
#include <Zel/Runtime/Reactors.h>
#include <Zel/Runtime/RowTable.h>
#include <Zel/Runtime/WriterGate.h>
#include <Zel/StreamAdapter.h>
#include <Zel/Type.h>

#include <cstdint>
#include <utility>

namespace Zel::Runtime {

// --- dirty keys -----------------------------------------------------------------------------------

// One dirty key of a FlowOut: the name of an element whose change has to go out (the element may
// be gone since), with the flag it was last marked with.
class DirtyKey : public PtrInterface {
public:
  DirtyKey(Name key, bool flag) : key_(std::move(key)), flag_(flag) {}

  Name const& key() const { return key_; }
  Name const& zelMapKey() const { return key_; }
  bool flag() const { return flag_; }
  void flagIs(bool flag) { flag_ = flag; }

  Ptr<DirtyKey> zelMapLink;

private:
  Name key_;
  bool flag_;
};

// The dirty keys of one keyed row on a FlowOut. Being in the map is what makes a key dirty.
class DirtyKeys {
public:
  using Map = HashMap<DirtyKey, Name, bool>;

  DirtyKeys() : map_(4) {}
  DirtyKeys(DirtyKeys const&) = delete;
  DirtyKeys& operator=(DirtyKeys const&) = delete;

  // Files a new key; the caller knows it is not dirty yet.
  Ptr<DirtyKey> newKey(Name key, bool flag);
  // Marks the key dirty, or gives a dirty key the new flag.
  void dirtyIs(Name key, bool flag);
  // The flag of the key taken out; false when it was not dirty.
  bool dirtyDel(Name const& key);
  // The same for the iterator's current key, which stays where it is; false when it has none.
  bool dirtyDel(Map::Iterator& iterator);

  bool any() const { return map_.memberCount() != 0; }
  std::uint32_t count() const { return map_.memberCount(); }
  Map const& map() const { return map_; }

private:
  Map map_;
};

// --- the keyed notification pass ------------------------------------------------------------------

// A keyed reactor's call of a pass: the reactor's slot with its own copy of the key, on a listed
// reactor of the slot's interface.
template <class Listed, class Reactor>
struct KeyedReactorCall {
  void (Reactor::*reactor)(Name);
  Name const* key;
  [[gnu::always_inline]] void operator()(Listed& r) const {
    if constexpr (std::is_same_v<Listed, Reactor>) {
      (r.*reactor)(*key);
    } else if (auto* typed = r.template zelLevelCast<Reactor>()) {
      (typed->*reactor)(*key);
    }
  }
};

// xNotify(key): one notification pass for the row, every reactor called with the key.
template <class A, class Record>
void keyedNotify(Record& record, Name const& key) {
  auto& list = record.zelNotifiees();
  using Listed = std::remove_reference_t<decltype(*list.head())>;
  using Reactor = typename MemberTraits<std::remove_cv_t<decltype(A::keyedReactor)>>::OwnerType;
  notificationPass(list, A::id, KeyedReactorCall<Listed, Reactor>{A::keyedReactor, &key});
}

// --- the element writer's gate ----------------------------------------------------------------------

// How a key that cannot go out now is kept on a FlowOut of an adapter of the row's level.
template <class A, class Adapter>
DeferredMark dirtyKeyMark(Name const& key) {
  return DeferredMark{[](NboAttrLog::FlowOut& flowOut, void const* what) {
                        auto& typed = static_cast<typename Adapter::FlowOut&>(flowOut);
                        typed.template keysOf<A>().dirtyIs(*static_cast<Name const*>(what), true);
                      },
                      &key};
}

// Whether a key's element goes out now, the output having room or not. Otherwise the key is left
// dirty on the adapter's FlowOut (opened for it when there is none) for a later flow-out pass. In
// the standing discipline the policy is asked with room taken for granted and the room asked
// apart, and a key sent now is no longer dirty.
template <class A, class Adapter>
bool keySendNow(Adapter& adapter, Name const& key, bool room) {
  NboAttrLog::FlowOut* const standing = adapter.StreamAdapter::flowOut();
  if (!adapter.flagsHave(StreamAdapter::flowOutModeBit)) {
    if (adapter.prepareImmediateTransmission(A::id, false) && room) {
      if (auto* flowOut = adapter.flowOut()) flowOut->template keysOf<A>().dirtyDel(key);
      return true;
    }
  } else if (adapter.flagsHave(StreamAdapter::scheduledFlowOutBit) ||
             (room && !adapter.flagsHave(StreamAdapter::queueWritesBit))) {
    return true;
  }
  sendLater(adapter, A::id, dirtyKeyMark<A, Adapter>(key), standing);
  return false;
}

// A key whose element could not be written now (an identifier the output cannot give yet, an
// output that keeps refusing): dirty for the next flow-out pass, which stops at it.
template <class A, class Adapter>
void keyLeftForNextPass(Adapter& adapter, Name const& key) {
  leftForNextPass(adapter, A::id, dirtyKeyMark<A, Adapter>(key));
}

// --- the walk -------------------------------------------------------------------------------------

// The key of a map's entry.
template <class Map, class Entry>
Name entryKey(Entry const& entry) {
  return HashMapEntryTraits<Entry, Name>::key(entry);
}

// Whether the walk may write at all: false when it must come back (quiet, or the collection is being
// received here), true with `out` null when it has nothing to write now. A read-only output that
// cannot be made writable raises the read-only error before anything is written.
template <class A, class Adapter>
bool walkEntered(Adapter& adapter, NboAttrLog::Out*& out) {
  out = nullptr;
  if (adapter.flagsHave(StreamAdapter::syncModeBit)) return false;
  bool const receiving = adapter.flagsHave(StreamAdapter::echoBit);
  if (!receiving && adapter.handlingFlowInFor(A::id)) return false;
  if (receiving || outputHeldBack(adapter)) return true;
  out = writableOutput(adapter, A::descriptor);
  return true;
}

// Asks for the cache lines of *object from memory, at most its first kilobyte; only a hint.
template <class T>
void objectFetched(T const* object) {
  constexpr std::uintptr_t line = 64;
  constexpr std::uintptr_t bytes = sizeof(T) < 1024 ? sizeof(T) : 1024;
  auto const start = reinterpret_cast<std::uintptr_t>(object);
  for (std::uintptr_t at = start & ~(line - 1); at < start + bytes; at += line) {
    __builtin_prefetch(reinterpret_cast<void const*>(at));
  }
}

// xSerializeColl: the collection on the adapter's output. Without a FlowOut every element, nothing
// else. With one, unless the collection went out whole on it (synced) or the framework holds the
// walk back: the elements between a begin and an end marker, resumed at the bookmarked key's place
// when an earlier walk stopped; then the dirty keys. The walk stops when the output takes no more
// or a key's element could not be written (that key stays dirty, and the walk resumes at it); true
// when nothing is left to do for the collection now.
template <class A, class Adapter>
bool collectionWalk(Adapter& adapter) {
  using Transaction = StreamAdapter::AttrTransactionType;
  NboAttrLog::Out* out;
  if (!walkEntered<A>(adapter, out)) return false;
  if (!out) return true;
  Ptr<typename A::Owner> const holder(adapter.recordRaw());
  if (!holder) return true;
  auto& map = A::map(*holder);
  using Map = std::remove_reference_t<decltype(map)>;
  // The member the walk comes to next, asked for from memory, whole, while `at` is written: a walk
  // over a large collection finds each member out of the caches otherwise. Chains are short, so the
  // next member is mostly another bucket's head, not the next link.
  auto const nextFetched = [](typename Map::Iterator const& at) {
    if (auto const* following = at.following()) objectFetched(following);
  };
  auto* flowOut = adapter.flowOut();
  if (!flowOut) {
    for (typename std::remove_reference_t<decltype(map)>::Iterator at(map); at; at.advance()) {
      nextFetched(at);
      A::elementSent(adapter, entryKey<decltype(map)>(*at), Ptr<typename A::Element>(A::heldBy(*at)));
    }
    return true;
  }
  auto& dirty = flowOut->template keysOf<A>();
  auto const deferred = [&] { return (flowOut->zelDataBits() & NboAttrLog::FlowOut::stopHereBit) != 0; };
  bool const synced = flowOut->dirtyBits().has(A::dirtyBit);
  if (!synced && !(flowOut->zelDataBits() & NboAttrLog::FlowOut::noCollectionWalkBit)) {
    bool const resumed = flowOut->nameBookmarkSet();
    if (!resumed) adapter.sendTransactionMarker(A::id, Transaction::begin, 0);
    Name const from = NboAttrLog::zelFlowOutBookmarkDeq<Name>(flowOut);
    typename std::remove_reference_t<decltype(map)>::Iterator at =
        resumed ? typename std::remove_reference_t<decltype(map)>::Iterator(map, from)
                : typename std::remove_reference_t<decltype(map)>::Iterator(map);
    while (at) {
      nextFetched(at);
      Name const key = entryKey<decltype(map)>(*at);
      bool const sent = A::elementSent(adapter, key, Ptr<typename A::Element>(A::heldBy(*at))) && !deferred();
      if (sent) dirty.dirtyDel(key);
      bool const more = adapter.continueFlowOut();
      if (!sent || !more) {
        if (sent) at.advance();
        if (at) {
          NboAttrLog::zelFlowOutBookmarkEnq<Name>(flowOut, entryKey<decltype(map)>(*at));
          return false;
        }
        // The last element went out: the end marker goes out too, whatever the output said.
        adapter.sendTransactionMarker(A::id, Transaction::end, 0);
        flowOut->dirtyBits().bitIs(A::dirtyBit, true);
        return !dirty.any();
      }
      at.advance();
    }
  }
  if (flowOut->attrId() != A::id) return true;
  if (!flowOut->dirtyBits().has(A::dirtyBit)) {
    // Synced only once the end marker went out: one the output refused is sent by the next walk.
    adapter.sendTransactionMarker(A::id, Transaction::end, 0);
    flowOut->dirtyBits().bitIs(A::dirtyBit, true);
  }
  // The dirty keys, each element looked up anew: a key whose element is gone goes out as a removal.
  for (DirtyKeys::Map::Iterator at(dirty.map()); at; at.advance()) {
    if (!adapter.continueFlowOut()) return false;
    Name const key = at->key();
    bool const sent = A::elementSent(adapter, key, A::found(*holder, key)) && !deferred();
    if (!sent) return false;
    dirty.dirtyDel(key);
  }
  return true;
}

// freeResyncState of a keyed row: a walk that stopped on this FlowOut starts again from the first
// element, with a begin marker. True when the FlowOut stands on the row.
template <class A>
bool keyedResyncFreed(NboAttrLog::FlowOut& flowOut) {
  if (flowOut.attrId() != A::id) return false;
  NboAttrLog::zelFlowOutBookmarkDeq<Name>(&flowOut);
  return true;
}

// --- the element writer ---------------------------------------------------------------------------

// The element writer of a keyed row: one key's element record (its element is there) or removal
// record (it is gone) now, or the key left dirty for a later flow-out pass. While the adapter's
// reader applies a record of the key nothing goes back, and the kind's receivedElement sees the
// element. True when a record went out.
template <class A, class Adapter>
bool keyedElementSent(Adapter& adapter, Name const& key, Ptr<typename A::Element> const& element) {
  if (adapter.flagsHave(StreamAdapter::syncModeBit)) return false;
  bool receiving = adapter.flagsHave(StreamAdapter::echoBit);
  if (!receiving) {
    // Nothing goes back while the collection is being received here.
    if (adapter.handlingFlowInFor(A::id)) return false;
    receiving = adapter.flagsHave(StreamAdapter::echoBit);
  }
  EchoClear const clear(adapter);
  if (!receiving && outputHeldBack(adapter)) return false;
  NboAttrLog::Out* const out =
      receiving ? adapter.nboAttrLogOut().ptr() : writableOutput(adapter, A::descriptor);
  if (!out) return false;
  bool const room = out->hasSufficientBuffer();
  if (receiving) {
    if (element) A::receivedElement(adapter, *element);
    return false;
  }
  if (!keySendNow<A>(adapter, key, room)) return false;
  if (element) return A::insertSent(adapter, key, element, *out);
  Ptr<NboAttrLog::Out> const& held = adapter.nboAttrLogOut();
  try {
    out->recordWrite(NboAttrLog::MsgHeader{adapter.entityId().value(), -A::id, 1, 0, 0, 0},
                     [&] { WireKind<String8>::write(held, key.string()); });
  } catch (AttrLogRecordException const&) {
    // A removal the output refuses is not dropped: the next pass writes it (the key's element
    // being gone still).
    keyLeftForNextPass<A>(adapter, key);
    return false;
  }
  return true;
}

// --- the transaction markers and the reader ---------------------------------------------------------

// The echo flag held around one removal that a received end marker makes, so that the removal is not
// sent back on the connection the marker came on; cleared on every way out.
class EchoHeld {
public:
  explicit EchoHeld(StreamAdapter& adapter) : adapter_(adapter) { adapter_.flagIs(StreamAdapter::echoBit, true); }
  ~EchoHeld() { adapter_.flagIs(StreamAdapter::echoBit, false); }
  EchoHeld(EchoHeld const&) = delete;
  EchoHeld& operator=(EchoHeld const&) = delete;

private:
  StreamAdapter& adapter_;
};

// handleAttrTransaction, for the row's identifier. A begin marker marks every entry (the kind's
// resyncMarked); an end marker removes every entry not received since (receivedAgain). A walk that
// changed the map walks again, until one finds the map as it left it; each walk reads the holder
// twice.
template <class A, class Adapter>
void keyedMarked(Adapter& adapter, StreamAdapter::AttrTransactionType type) {
  using Transaction = StreamAdapter::AttrTransactionType;
  Ptr<typename A::Owner> const holder(adapter.recordRaw());
  if (!holder) return;
  auto& map = A::map(*holder);
  for (;;) {
    holder->readCountInc();
    std::uint32_t const before = map.changeCount();
    for (typename A::Map::Iterator at(map); at; at.advance()) {
      if (type == Transaction::begin) {
        A::resyncMarked(adapter, *at);
      } else if (type == Transaction::end && !A::receivedAgain(adapter, *at)) {
        EchoHeld const echo(adapter);
        (holder.ptr()->*A::deleter)(entryKey<typename A::Map>(*at));
      }
    }
    holder->readCountInc();
    if (map.changeCount() == before) return;
  }
}

// A removal record: the entry of that key removed (none: nothing), or, from another stream, the
// writer's answer with the key's element as it is here.
template <class A, class Adapter>
void keyedRemovalReceived(Adapter& adapter, NboAttrLog::In& input, bool own) {
  Name const key(input.nextString());
  if (!own) {
    (adapter.*A::keyedWriter)(key);
    return;
  }
  Ptr<typename A::Owner> const holder(adapter.recordRaw());
  if (holder) (holder.ptr()->*A::deleter)(key);
}

// --- the holder's members ---------------------------------------------------------------------------

// xDel(name): the record of that name taken out, or null when there is none.
template <class A, class Record>
Ptr<typename A::Element> keyedDel(Record& record, Name const& name) {
  auto* const found = A::map(record).find(name);
  if (!found) return Ptr<typename A::Element>();
  return A::entryRemoved(record, *found, name);
}

// xDel(iterator): the iterator's current entry taken out (the iterator stays), or null.
template <class A, class Record>
Ptr<typename A::Element> keyedDelAt(Record& record, typename A::Map::Iterator& iterator) {
  auto* const current = iterator.ptr();
  if (!current) return Ptr<typename A::Element>();
  Name const name = current->name();
  return A::entryRemoved(record, *current, name);
}

// xDelAll(): every entry taken out, each with its own notification, in the map's order.
template <class A, class Record>
void keyedDelAll(Record& record) {
  for (typename A::Map::Iterator at(A::map(record)); at; at.advance()) keyedDelAt<A>(record, at);
}

// --- reflection -------------------------------------------------------------------------------------

// The name a key handle holds; no key raises the type error with the key argument's name.
template <class A>
Name keyOfHandle(Ptr<GenericIf const> const& key) {
  if (!key) GenericIf::throwTypeException(A::keyName);
  return *static_cast<Name const*>(key->voidPtrIs(Ptr<ZelType const>(Name::_fwkType())));
}

// get (the record of a key), member count, change counter, contains, set (the kind's reflectedSet)
// and delete (by key); the handle made the const check. No argument error changes the collection.
template <class A, class Handle>
Ptr<GenericIf> keyedAttributeOp(Handle& handle, GenericIf::AttributeOp const& op, Ptr<GenericIf const> const& key,
                                Ptr<GenericIf> const& value, char const* name, void const*) {
  using Op = GenericIf::AttributeOp;
  Ptr<typename A::Owner> const holder(handle.recordRaw());
  switch (op.opId) {
    case Op::get: {
      Name const wanted = keyOfHandle<A>(key);
      return ZelType::genericIf(A::found(*holder, wanted).ptr(), handle.isConst());
    }
    case Op::memberCount:
      return Reflected<std::uint32_t>::handle(A::map(*holder).memberCount(), handle.isConst());
    case Op::changeCounter:
      return Reflected<std::uint32_t>::handle(A::map(*holder).changeCount(), handle.isConst());
    case Op::contains: {
      Name const wanted = keyOfHandle<A>(key);
      return Reflected<bool>::handle(A::map(*holder).find(wanted) != nullptr, handle.isConst());
    }
    case Op::set:
      if (key) GenericIf::throwBadIndexAttrException(name);
      return A::reflectedSet(handle, *holder, value, name);
    case Op::del: {
      Name const wanted = keyOfHandle<A>(key);
      Ptr<typename A::Element> const removed = (holder.ptr()->*A::deleter)(wanted);
      return ZelType::genericIf(removed.ptr(), handle.isConst());
    }
    default:
      GenericIf::throwOpNotSupportedException(name, op.opId, false);
  }
}

// --- iteration through a reflection handle ----------------------------------------------------------

// A reflection iterator's place in a keyed row's map: the map's change counter at the last move,
// the current entry's bucket (-1 at the end), the map, and the current entry, held.
template <class Map, class Entry>
struct MapCursor {
  std::uint32_t savedChanges = 0;
  int bucket = -1;
  Map const* map = nullptr;
  Ptr<Entry> current;
};

// The cursor operations of one keyed row's iterators, which a handle calls through its table.
struct KeyedIteration {
  // At the first entry of the holder's map, or at the entry of `key` (else at the end); no holder
  // gives an iterator at its end.
  void* (*start)(Entity* holder);
  void* (*startAt)(Entity* holder, Name const& key);
  void (*advance)(void* cursor);
  bool (*nonNull)(void const* cursor);
  // A handle of the current entry's record (null at the end), with the given const flag.
  Ptr<GenericIf> (*object)(void const* cursor, bool isConst);
  // A const handle of the current entry's key (null at the end); `name` is the row's, for the type
  // error when names have no type object.
  Ptr<GenericIf const> (*key)(void const* cursor, char const* name);
  void* (*clone)(void const* cursor);
  void (*release)(void* cursor);
};

template <class A>
struct MapIteration {
  using Map = typename A::Map;
  using Entry = std::remove_reference_t<decltype(*std::declval<Map const&>().find(Name()))>;
  using Cursor = MapCursor<Map, Entry>;

  static Map const* mapOf(Entity* holder) {
    auto* typed = dynamic_cast<typename A::Owner*>(holder);
    return typed ? &A::map(*typed) : nullptr;
  }
  static void* start(Entity* holder) {
    auto* cursor = new Cursor;
    if (Map const* map = mapOf(holder)) {
      cursor->map = map;
      cursor->savedChanges = map->changeCount();
      cursor->current = map->first(&cursor->bucket);
      if (!cursor->current) cursor->bucket = -1;
    }
    return cursor;
  }
  static void* startAt(Entity* holder, Name const& key) {
    auto* cursor = new Cursor;
    Map const* map = mapOf(holder);
    if (!map) return cursor;
    int bucket = -1;
    Entry* found = map->startAt(key, &bucket);
    if (found && !(entryKey<Map>(*found) == key)) return cursor;  // no entry of that key: at the end
    cursor->map = map;
    cursor->bucket = bucket;
    cursor->savedChanges = bucket >= 0 && static_cast<std::uint32_t>(bucket) < map->bucketCount() ? map->changeCount() : 0;
    cursor->current = found;
    return cursor;
  }
  static void advance(void* at) {
    auto* cursor = static_cast<Cursor*>(at);
    if (!cursor->current || !cursor->map) return;  // at the end: nothing to move
    Entry* following;
    if (cursor->savedChanges == cursor->map->changeCount()) {
      following = HashMapEntryTraits<Entry, Name>::next(*cursor->current);
      if (!following) following = static_cast<Entry*>(cursor->map->findNextBucket(&cursor->bucket));
    } else {
      following = static_cast<Entry*>(cursor->map->findNextG(cursor->current.ptr(), &cursor->bucket));
      cursor->savedChanges = cursor->map->changeCount();
    }
    cursor->current = following;
    if (!following) cursor->bucket = -1;
  }
  static bool nonNull(void const* at) { return static_cast<Cursor const*>(at)->current.ptr() != nullptr; }
  static Ptr<GenericIf> object(void const* at, bool isConst) {
    Entry* current = static_cast<Cursor const*>(at)->current.ptr();
    if (!current) return Ptr<GenericIf>();
    return ZelType::genericIf(A::recordOf(*current), isConst);
  }
  static Ptr<GenericIf const> key(void const* at, char const* name) {
    Entry* current = static_cast<Cursor const*>(at)->current.ptr();
    if (!current) return Ptr<GenericIf const>();
    ZelType* const names = Name::_fwkType();
    if (!names) GenericIf::throwTypeException(name);
    Name const key = entryKey<Map>(*current);
    return Ptr<GenericIf const>(names->genericIf(&key, true));
  }
  static void* clone(void const* at) { return new Cursor(*static_cast<Cursor const*>(at)); }
  static void release(void* at) { delete static_cast<Cursor*>(at); }

  static constexpr KeyedIteration table{&start, &startAt, &advance, &nonNull, &object, &key, &clone, &release};
};

// --- the row ----------------------------------------------------------------------------------------

// What a keyed row kind is made of beside its own hooks: the row's members and constants, its writer
// (the walk and the key's writer), its reflection by key and its iterators, the transaction markers
// and the resync state it takes part in, the element writer, and the reader of a removal record.
// `Kind` is the row kind itself, which names the rest (top of this file).
template <class Kind, auto member, AttributeId attrId, unsigned bit, auto mutatorFn, auto deleterFn, auto writerFn,
          auto walkFn, auto reactorFn>
struct KeyedRow : NotifyingRow<member, attrId, bit, writerFn, reactorFn> {
  using Row = NotifyingRow<member, attrId, bit, writerFn, reactorFn>;
  using typename Row::Adapter;
  using typename Row::Owner;
  using Map = typename Row::Type;
  using Row::id;
  static constexpr auto mutator = mutatorFn;
  static constexpr auto deleter = deleterFn;
  static constexpr auto keyedWriter = writerFn;
  static constexpr auto walk = walkFn;
  static constexpr auto keyedReactor = reactorFn;

  static Map& map(Owner& record) { return record.*member; }
  static Map const& map(Owner const& record) { return record.*member; }

  template <class>
  static constexpr std::array<Writer<Adapter>, 1> writers() {
    Writer<Adapter> writer{id, Row::dirtyBit, nullptr, 0, nullptr};
    writer.walk = walk;
    writer.keyedWrite = keyedWriter;
    writer.keyedRow = true;
    return {{writer}};
  }

  // A removal record (the negated identifier, the name); the kind decodes its own element record.
  static void decodeRemoval(StreamAdapter& adapter, NboAttrLog::In& input, bool own, unsigned int,
                            WrappedValue const&, void const*) {
    keyedRemovalReceived<Kind>(static_cast<Adapter&>(adapter), input, own);
  }

  template <class Handle>
  static constexpr std::array<Reflection<Handle>, 1> reflections(char const* name) {
    Reflection<Handle> reflection{id, name, nullptr};
    reflection.keyedOp = &keyedAttributeOp<Kind, Handle>;
    reflection.iteration = &MapIteration<Kind>::table;
    return {{reflection}};
  }

  // Transaction markers bracket the collection's resynchronisation.
  static constexpr bool takesTransactions = true;
  template <class A>
  static void transactionMarked(A& adapter, AttributeId marked, StreamAdapter::AttrTransactionType type) {
    if (marked == id) keyedMarked<Kind>(adapter, type);
  }
  template <class A>
  static void markerReplayed(A& adapter, StreamAdapter::AttrTransactionType type) {
    adapter.handleAttrTransaction(id, type, 0);
  }
  static bool resyncFreed(NboAttrLog::FlowOut& flowOut) { return keyedResyncFreed<Kind>(flowOut); }

  template <class A, class Element>
  static bool elementSent(A& adapter, Name const& key, Ptr<Element> const& element) {
    return keyedElementSent<Kind>(adapter, key, element);
  }
};

} // namespace Zel::Runtime
