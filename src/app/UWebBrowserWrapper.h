// A small object made around a document browser for one call: navigates to a
// resource of a module, or to an address, and waits for a showing browser to
// finish the document.
#pragma once

#include "DecNavigation.h"
#include "ResProtocol.h"

class TDecBrowser;

class TWebBrowserWrapper {
public:
    // Borrows the browser for the wrapper's lifetime.
    explicit TWebBrowserWrapper(TDecBrowser& browser);

    void NavigateToResource(const QString& module, const resproto::TResId& resourceName,
                            const resproto::TResId& resourceType);
    // Throws "Timed out loading " + address when a showing browser does not
    // finish within ten waits of one second.
    void NavigateToURL(const QString& address);

    // The wait's clock and event pump; tests replace them.
    decnav::TWaitHooks& WaitHooks() { return FHooks; }

private:
    TDecBrowser& FBrowser;
    decnav::TWaitHooks FHooks;
};
