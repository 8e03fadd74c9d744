// Creation records name their types by full path; the type registry builds the entity.
#include <Zel/Demuxer.h>
#include <Zel/Type.h>

namespace Zel::NboAttrLog {

Ptr<Entity> newEntityFromRegistry(String8 const& fullPath, Ptr<In> const& in,
                                  PtrInterface::NotifieeConst::Zel_BitSet mask, unsigned int n, PtrInterface* p,
                                  bool* found) {
  ZelType const* type = ZelType::typeNode(Name(fullPath));
  *found = type != nullptr;
  if (!type) return Ptr<Entity>();
  return type->newEntity(in, mask, n, p);
}

} // namespace Zel::NboAttrLog
