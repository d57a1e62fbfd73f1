// A call from the storage layer into the frame above it, with the declaration written by hand
// so that no include gives it away: the storage layer's closure must not link with it.
namespace Pellix {

class CPellixApp;
CPellixApp& App();

void* PlantedCallIntoTheFrame();
void* PlantedCallIntoTheFrame() { return &App(); }

}  // namespace Pellix
