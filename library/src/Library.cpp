// Placeholder until the module loader is generated.
namespace Qurvel {
int placeholder = 0;
}
