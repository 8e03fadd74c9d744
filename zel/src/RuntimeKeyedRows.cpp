/*
 * Keeps one flag for each marked key in a map: marking a key updates its entry or adds one, and
 * deleting a key hands back the flag it held.
 */
#include <Zel/Runtime/CollectionRow.h>
#include <Zel/Runtime/KeyedRows.h>

#include <string>

namespace Zel::Runtime {

Ptr<DirtyKey> DirtyKeys::newKey(Name key, bool flag) {
  Ptr<DirtyKey> const fresh(new DirtyKey(std::move(key), flag));
  map_.newMember(fresh.ptr());
  return fresh;
}

void DirtyKeys::dirtyIs(Name key, bool flag) {
  // Looking the key up first keeps one entry for a key marked twice, with the later flag winning.
  if (DirtyKey* const found = map_.find(key)) {
    found->flagIs(flag);
    return;
  }
  newKey(std::move(key), flag);
}

bool DirtyKeys::dirtyDel(Name const& key) {
  DirtyKey* const found = map_.find(key);
  // A false result has two meanings: the key had no entry, or its entry held false. The flag is
  // copied out below because the entry may not outlive deleteMember.
  if (!found) return false;
  bool const flag = found->flag();
  map_.deleteMember(found);
  return flag;
}

bool DirtyKeys::dirtyDel(Map::Iterator& iterator) {
  DirtyKey* const current = iterator.ptr();
  if (!current) return false;
  bool const flag = current->flag();
  map_.deleteMember(current);
  return flag;
}

void elementReinstantiationRefused(Name const& name, char const* argument, String8 const& given,
                                   String8 const& current) {
  throwNameInUseException("Reinstantiating the entity with name " + valueToStrep(name).stdString() +
                          " where constructor parameter attribute _" + argument + " has a different value of " +
                          given.stdString() + " than the current value of " + current.stdString() + " not allowed");
}

} // namespace Zel::Runtime
