// Program entry of the viewer: the toolkit creates MyApp and runs it.
#include "MyApp.h"

wxIMPLEMENT_APP(MyApp);
