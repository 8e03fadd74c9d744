// Placeholder until the stand-in modules are generated.
namespace Qurvel::Platform {
int placeholder = 0;
}
