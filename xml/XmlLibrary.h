#pragma once
// libxml2's process-wide state is set up once, before the first reader or writer, and is
// never torn down: its clean-ups free what live readers and writers on other threads still use,
// and libxml2 allows them only at process end.
void XmlLibraryInit();
