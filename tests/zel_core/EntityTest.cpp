#include <Zel/Entity.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Zel::Dir;
using Zel::Entity;
using Zel::Name;
using Zel::Ptr;
using Zel::String8;

class Leaf : public Entity {
public:
  explicit Leaf(Name name) : Entity(std::move(name)) {}
};

TEST(Entity, NameParentAndFullName) {
  Ptr<Dir> root(new Dir("phy"));
  Ptr<Dir> sub(new Dir("configs"));
  Ptr<Leaf> leaf(new Leaf("lane0"));
  root->entryIs(sub);
  sub->entryIs(leaf);
  EXPECT_EQ(leaf->name(), Name("lane0"));
  EXPECT_EQ(leaf->parent().ptr(), sub.ptr());
  EXPECT_EQ(leaf->fullName(), String8("/phy/configs/lane0"));
  EXPECT_EQ(leaf->uriPath().path(), String8("/phy/configs/lane0"));
  EXPECT_EQ(root->fullName(), String8("/phy"));

  // Parents are not counted: the directory holds the child, not the other way round.
  EXPECT_EQ(root->references(), 1u);
  EXPECT_EQ(sub->references(), 2u);
}

TEST(Entity, EmptyNameIsAllowed) {
  Ptr<Leaf> leaf(new Leaf(Name()));
  EXPECT_TRUE(leaf->name().empty());
  EXPECT_EQ(leaf->fullName(), String8("/"));
}

// Short names sit inside the entity, longer ones on the heap: either way the name comes back
// whole, bytes past a NUL included, with the hash of its text, which the entity keeps.
TEST(Entity, NamesOfEveryLengthComeBackWhole) {
  std::string const cases[] = {"a", std::string(14, 'b'), std::string(15, 'c'), std::string(16, 'd'),
                               std::string(200, 'e'), std::string("n\0ul", 4)};
  for (std::string const& text : cases) {
    Ptr<Leaf> leaf(new Leaf(Name(text)));
    Name const name = leaf->name();
    EXPECT_EQ(name.stdString(), text) << text.size();
    EXPECT_EQ(name.hash(), Zel::stringHash(text)) << text.size();
    EXPECT_EQ(leaf->nameHash(), Zel::stringHash(text)) << text.size();
    EXPECT_EQ(leaf->fullName().stdString(), "/" + text) << text.size();
  }
}

TEST(Entity, CountersOnlyGrowWhenAsked) {
  Ptr<Leaf> leaf(new Leaf("x"));
  EXPECT_EQ(leaf->writeCount(), 0u);
  EXPECT_EQ(leaf->readCount(), 0u);
  leaf->writeCountInc();
  leaf->readCountInc();
  leaf->readCountInc();
  EXPECT_EQ(leaf->writeCount(), 1u);
  EXPECT_EQ(leaf->readCount(), 2u);
}

TEST(Entity, AttributeStringBaseAnswer) {
  Ptr<Leaf> leaf(new Leaf("x"));
  EXPECT_EQ(leaf->attributeString(Entity::zelHasAttrLogInterfaceId), String8("zelHasAttrLogInterface"));
  EXPECT_EQ(leaf->attributeString(9999), String8());
}

TEST(Entity, ParentAttrNamesTheParentsAttribute) {
  class Holder : public Entity {
  public:
    Holder() : Entity("holder") {}
    String8 attributeString(Zel::AttributeId id) const override {
      return id == 392 ? String8("lineSerdesConfig") : Entity::attributeString(id);
    }
  };
  Ptr<Holder> holder(new Holder);
  Ptr<Leaf> child(new Leaf("child"));
  EXPECT_EQ(child->parentAttr(), String8());
  child->parentIs(holder);
  child->parentAttrIdIs(392);
  EXPECT_EQ(child->parentAttrId(), 392);
  EXPECT_EQ(child->parentAttr(), String8("lineSerdesConfig"));
  child->parentIs(nullptr);
}

// The entry filed under a name is found by it (a name never filed finds none), keeps the sync state
// set on it and counts the sets; removal lets the entity's parent go, and only the first one finds
// the entry.
TEST(Dir, TheEntryFiledUnderANameIsFoundKeepsItsSyncStateAndIsRemovedOnce) {
  Ptr<Dir> dir(new Dir("dir"));
  Ptr<Leaf> leaf(new Leaf("a"));
  dir->entryIs(leaf);
  Ptr<Dir::Entry> entry = dir->entry("a");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->entity().ptr(), leaf.ptr());
  entry->syncStateIs(Dir::Entry::syncedState);
  // Read through a second lookup: the state is the filed entry's, not a copy's.
  EXPECT_EQ(dir->entry("a")->syncState(), Dir::Entry::syncedState);
  EXPECT_EQ(entry->syncStateCalls(), 1u);
  EXPECT_FALSE(dir->entry("missing"));

  EXPECT_TRUE(dir->entryDel("a"));
  EXPECT_EQ(leaf->parent(), nullptr);
  EXPECT_FALSE(dir->entryDel("a"));
}

TEST(Dir, AnEntryOfTheSameNameIsReplaced) {
  Ptr<Dir> dir(new Dir("dir"));
  Ptr<Leaf> first(new Leaf("a"));
  Ptr<Leaf> second(new Leaf("a"));
  Ptr<Dir::Entry> const old = dir->entryIs(first);
  Ptr<Dir::Entry> const fresh = dir->entryIs(second);
  EXPECT_EQ(dir->entryCount(), 1u);
  EXPECT_EQ(dir->entry("a"), fresh);
  EXPECT_EQ(first->parent(), nullptr);
  EXPECT_EQ(second->parent().ptr(), dir.ptr());
  EXPECT_EQ(old->zelMapLink, nullptr) << "a replaced entry keeps nothing of the map";

  // Filed again, the same entity gets a new entry and keeps its parent.
  Ptr<Dir::Entry> const again = dir->entryIs(second);
  EXPECT_NE(again, fresh);
  EXPECT_EQ(dir->entry("a"), again);
  EXPECT_EQ(dir->entryCount(), 1u);
  EXPECT_EQ(second->parent().ptr(), dir.ptr());
}

// Enough entries for the map to grow several times: each is found, removed and let go.
TEST(Dir, ManyEntries) {
  std::vector<Ptr<Leaf>> leaves;
  {
    Ptr<Dir> dir(new Dir("dir"));
    for (int i = 0; i < 100; ++i) {
      leaves.push_back(Ptr<Leaf>(new Leaf(Name("leaf" + std::to_string(i)))));
      dir->entryIs(leaves.back());
    }
    EXPECT_EQ(dir->entryCount(), 100u);
    for (int i = 0; i < 100; i += 2) EXPECT_TRUE(dir->entryDel(leaves[i]->name())) << i;
    EXPECT_EQ(dir->entryCount(), 50u);
    for (int i = 0; i < 100; ++i) {
      Ptr<Dir::Entry> const entry = dir->entry(leaves[i]->name());
      EXPECT_EQ(entry ? entry->entity().ptr() : nullptr, i % 2 ? leaves[i].ptr() : nullptr) << i;
      EXPECT_EQ(leaves[i]->parent().ptr(), i % 2 ? dir.ptr() : nullptr) << i;
    }
  }
  for (Ptr<Leaf> const& leaf : leaves) {
    EXPECT_EQ(leaf->parent(), nullptr);
    EXPECT_EQ(leaf->references(), 1u);
  }
}

TEST(Dir, DestroyedDirectoryLeavesNoDanglingParent) {
  Ptr<Leaf> leaf(new Leaf("a"));
  {
    Ptr<Dir> dir(new Dir("dir"));
    dir->entryIs(leaf);
  }
  EXPECT_EQ(leaf->parent(), nullptr);
  EXPECT_EQ(leaf->references(), 1u);
}

TEST(EntityNotifiee, NotifierIsAlwaysCounts) {
  class Watcher : public Entity::NotifieeConst {};
  Ptr<Leaf> leaf(new Leaf("a"));
  Ptr<Watcher> watcher(new Watcher);
  watcher->isWeakReferenceIs(true);
  watcher->notifierIs(leaf);
  EXPECT_EQ(leaf->references(), 2u);
  EXPECT_EQ(watcher->entity().ptr(), leaf.ptr());
  watcher->notifierIs(nullptr);
  EXPECT_EQ(leaf->references(), 1u);
  watcher->isWeakReferenceIs(false);
  watcher->notifierIs(leaf);
  watcher = nullptr;
  EXPECT_EQ(leaf->references(), 1u);
}

TEST(EntityId, AssignedBit) {
  EXPECT_FALSE(Zel::EntityId(4).assigned());
  EXPECT_TRUE(Zel::EntityId(5).assigned());
  EXPECT_EQ(Zel::EntityId(5).value(), 5u);
  Zel::ConnectDesc desc{Zel::EntityUriPath(String8()), Zel::EntityUriPath(String8())};
  EXPECT_TRUE(desc.local().path().empty());
  EXPECT_EQ(Zel::TypeId(String8("Zel::Entity")).fullPath(), String8("Zel::Entity"));
}

} // namespace
