// The foreground form as screen readers see it through MSAA: one accessible
// object for the form (WM_GETOBJECT, OBJID_CLIENT) whose children are its
// buttons, progress bars and labels as simple elements, each with its role,
// its name in the window's language (the core's Accessibility.h), its state
// and, for a bar, its value. The controls tell of their changes themselves
// (Win32Control::TellReaders).
#include "Accessibility.h"
#include "MainForm.h"
#include "StringTable.h"

#include <oleacc.h>

#include <algorithm>
#include <string>

namespace {
// Copies by explicit length, so the text needs no terminator. Both character types are 16 bits
// wide on Windows, which is what the cast relies on. Whoever receives the string frees it.
BSTR Bstr(const std::u16string& s)
{
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.data()), static_cast<UINT>(s.size()));
}

// Reference counted, and able to outlive its form. Methods that need the form answer
// RPC_E_DISCONNECTED once Disconnect has run. A child id is turned into a control by Resolve,
// usually through Begin, and a null control then means the form itself.
class FormAccessible final : public IAccessible {
public:
    explicit FormAccessible(TMainForm& form) : form_(&form) {}
    void Disconnect() { form_ = nullptr; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // The three interfaces form one inheritance chain, so a single pointer serves them all.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, __uuidof(IAccessible))) {
            *out = static_cast<IAccessible*>(this);
            // The pointer handed out carries its own reference, which the caller releases.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because the object may be gone by the time it is returned.
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    // IDispatch: readers use the interface's own methods.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override
    {
        if (!parent)
            return E_POINTER;
        *parent = nullptr;
        if (!form_)
            return RPC_E_DISCONNECTED;
        // The parent is the system's standard object for the window itself, so Windows supplies
        // the tree above the client area.
        return CreateStdAccessibleObject(form_->Handle(), OBJID_WINDOW, IID_IDispatch, reinterpret_cast<void**>(parent));
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        // Valid child ids run from 1 to this count.
        if (!form_)
            return RPC_E_DISCONNECTED;
        *count = static_cast<LONG>(form_->AccessibleChildren().size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT, IDispatch** child) override
    {
        // Every child is a simple element, answered for by this object.
        if (child)
            *child = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        Win32Control* c = nullptr;
        if (HRESULT hr = Begin(child, name, c); hr != S_OK)
            return hr;
        // No control means the question was about the form, which is named after the window.
        if (!c) {
            *name = Bstr(AccessibleWindowName(form_->languageBase, LoadString));
            return S_OK;
        }
        // A label is read by its text.
        if (auto* label = dynamic_cast<Win32Label*>(c))
            *name = Bstr(label->Caption());
        else
            *name = Bstr(AccessibleName(Info(*c), form_->languageBase, LoadString));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        Win32Control* c = nullptr;
        if (HRESULT hr = Begin(child, value, c); hr != S_OK)
            return hr;
        // The cast gives null for a null control as well, so the form is turned away here together
        // with buttons and labels.
        auto* bar = dynamic_cast<Win32ProgressBar*>(c);
        if (!bar)
            return DISP_E_MEMBERNOTFOUND;
        // As the system's progress bars give it: the share done, in percent.
        const int64_t min = bar->model.Min(), max = bar->Max(), position = bar->Position();
        // An empty or reversed range reads as 0% and never reaches the division.
        int64_t percent = 0;
        if (max > min)
            percent = std::clamp<int64_t>((std::clamp(position, min, max) - min) * 100 / (max - min), 0, 100);
        *value = SysAllocString((std::to_wstring(percent) + L"%").c_str());
        return S_OK;
    }
    // Answers for labels only, with the name that get_accName gives up in favour of the caption.
    // Anything else gets S_FALSE and a null string.
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override
    {
        Win32Control* c = nullptr;
        if (HRESULT hr = Begin(child, description, c); hr != S_OK)
            return hr;
        // What a label stands for ("Status"), since its name is its text.
        if (!c || !dynamic_cast<Win32Label*>(c))
            return S_FALSE;
        *description = Bstr(AccessibleName(Info(*c), form_->languageBase, LoadString));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        Win32Control* c = nullptr;
        if (HRESULT hr = Begin(child, role, c); hr != S_OK)
            return hr;
        role->vt = VT_I4;
        // The role of the form itself, replaced below when the question is about a child. Controls
        // with role None are left out of the child list by MakeAccessible.
        role->lVal = ROLE_SYSTEM_CLIENT;
        if (c)
            switch (Info(*c).role) {
            case AccessibleRole::Button: role->lVal = ROLE_SYSTEM_PUSHBUTTON; break;
            case AccessibleRole::ProgressBar: role->lVal = ROLE_SYSTEM_PROGRESSBAR; break;
            case AccessibleRole::StatusText: role->lVal = ROLE_SYSTEM_STATUSBAR; break;
            case AccessibleRole::Text: role->lVal = ROLE_SYSTEM_STATICTEXT; break;
            case AccessibleRole::None: break;
            }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        Win32Control* c = nullptr;
        if (HRESULT hr = Begin(child, state, c); hr != S_OK)
            return hr;
        LONG s = 0;
        if (!c) {
            // The form counts as focused only while its window holds the keyboard focus.
            s = STATE_SYSTEM_FOCUSABLE | (GetFocus() == form_->Handle() ? STATE_SYSTEM_FOCUSED : 0);
        } else if (auto* button = dynamic_cast<Win32ImgBtn*>(c)) {
            // A disabled button is reported as unavailable and not as focusable, matching
            // accSelect, which refuses to focus it.
            s = button->Enabled() ? STATE_SYSTEM_FOCUSABLE : STATE_SYSTEM_UNAVAILABLE;
            if (button == form_->FocusedButton())
                s |= STATE_SYSTEM_FOCUSED;
        } else {
            // Bars and labels can be read but not operated.
            s = STATE_SYSTEM_READONLY;
        }
        // Hidden controls stay in the list and are only marked, so showing or hiding one does not
        // shift the ids of the others.
        if (c && !c->visible)
            s |= STATE_SYSTEM_INVISIBLE;
        state->vt = VT_I4;
        state->lVal = s;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* help) override
    {
        // Clears the output even though there is no help text, so the caller is not left with a
        // stale pointer.
        if (help)
            *help = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override
    {
        if (file)
            *file = nullptr;
        if (topic)
            *topic = 0;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* shortcut) override
    {
        if (shortcut)
            *shortcut = nullptr;
        return S_FALSE;
    }
    // Two questions in turn: whether the window has the keyboard focus at all, then which button
    // the form has marked. With no marked button the form itself is the answer; without window
    // focus the result stays empty with S_FALSE.
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override
    {
        if (!focus)
            return E_POINTER;
        VariantInit(focus);
        if (!form_)
            return RPC_E_DISCONNECTED;
        if (GetFocus() != form_->Handle())
            return S_FALSE;
        focus->vt = VT_I4;
        focus->lVal = form_->FocusedButton() ? form_->FocusedButton()->accessibleChild : CHILDID_SELF;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override
    {
        if (selection)
            VariantInit(selection);
        return S_FALSE;
    }
    // Names the action that accDoDefaultAction performs. Disabled buttons have it too, though
    // performing it on them fails.
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        Win32Control* c = nullptr;
        if (HRESULT hr = Begin(child, action, c); hr != S_OK)
            return hr;
        if (!dynamic_cast<Win32ImgBtn*>(c))
            return S_FALSE;
        *action = SysAllocString(L"Press");
        return S_OK;
    }
    // Moving the focus is the only selection offered. Other flags are ignored when they come with
    // SELFLAG_TAKEFOCUS and refused when they come without it.
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override
    {
        Win32Control* c = nullptr;
        if (HRESULT hr = Resolve(child, c); hr != S_OK)
            return hr;
        if (!(flags & SELFLAG_TAKEFOCUS))
            return DISP_E_MEMBERNOTFOUND;
        // The form itself: the window the keys go to.
        if (!c) {
            SetForegroundWindow(form_->Handle());
            SetFocus(form_->Handle());
            return S_OK;
        }
        auto* button = dynamic_cast<Win32ImgBtn*>(c);
        // Covers bars and labels, for which the cast gives null, as well as disabled buttons.
        if (!button || !button->Enabled())
            return DISP_E_MEMBERNOTFOUND;
        form_->FocusButton(button);
        return S_OK;
    }
    // Answers in screen coordinates, while control bounds are relative to the client area. With
    // the client corner at 100, 200 on screen, bounds of 10, 20 to 110, 50 give left 110, top 220,
    // width 100 and height 30.
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override
    {
        if (!left || !top || !width || !height)
            return E_POINTER;
        Win32Control* c = nullptr;
        if (HRESULT hr = Resolve(child, c); hr != S_OK)
            return hr;
        RECT r{};
        if (c)
            r = c->bounds;
        else
            GetClientRect(form_->Handle(), &r);
        // Only the corner is converted; width and height come from the unconverted rectangle.
        POINT corner{r.left, r.top};
        ClientToScreen(form_->Handle(), &corner);
        *left = corner.x;
        *top = corner.y;
        *width = r.right - r.left;
        *height = r.bottom - r.top;
        return S_OK;
    }
    // Moves by child id and not by position on screen: down and right mean the next id, up and
    // left the previous. With 5 children, next from 5 and previous from 1 both give 0, which ends
    // as S_FALSE. Hidden controls are stepped through too.
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override
    {
        Win32Control* c = nullptr;
        if (HRESULT hr = Begin(start, end, c); hr != S_OK)
            return hr;
        const LONG count = static_cast<LONG>(form_->AccessibleChildren().size());
        // Zero stands for nowhere to go. It also remains for directions that do not fit the start,
        // such as next from the form.
        LONG to = 0;
        if (!c && direction == NAVDIR_FIRSTCHILD)
            to = count > 0 ? 1 : 0;
        else if (!c && direction == NAVDIR_LASTCHILD)
            to = count;
        else if (c && (direction == NAVDIR_NEXT || direction == NAVDIR_DOWN || direction == NAVDIR_RIGHT))
            to = c->accessibleChild < count ? c->accessibleChild + 1 : 0;
        else if (c && (direction == NAVDIR_PREVIOUS || direction == NAVDIR_UP || direction == NAVDIR_LEFT))
            to = c->accessibleChild - 1;
        if (to <= 0)
            return S_FALSE;
        end->vt = VT_I4;
        end->lVal = to;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override
    {
        if (!child)
            return E_POINTER;
        VariantInit(child);
        if (!form_)
            return RPC_E_DISCONNECTED;
        // Readers pass screen coordinates, but bounds are kept in client coordinates, so the point
        // is converted before any comparison.
        POINT p{x, y};
        ScreenToClient(form_->Handle(), &p);
        RECT client{};
        GetClientRect(form_->Handle(), &client);
        // Outside the client area the answer stays empty, which tells the reader that nothing here
        // was hit.
        if (!PtInRect(&client, p))
            return S_FALSE;
        child->vt = VT_I4;
        // Stands when no visible control contains the point, so bare background counts as the
        // form.
        child->lVal = CHILDID_SELF;
        // The last control drawn is the one on top.
        const auto& children = form_->AccessibleChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if ((*it)->visible && PtInRect(&(*it)->bounds, p)) {
                child->lVal = (*it)->accessibleChild;
                break;
            }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        Win32Control* c = nullptr;
        if (HRESULT hr = Resolve(child, c); hr != S_OK)
            return hr;
        auto* button = dynamic_cast<Win32ImgBtn*>(c);
        if (!button)
            return DISP_E_MEMBERNOTFOUND;
        // A disabled button has the action but cannot perform it now, hence a different error from
        // controls that have no action.
        if (!button->Enabled())
            return E_FAIL;
        // S_OK says that the press was handed to the form; it tells nothing of the outcome.
        form_->PressLater(button);
        return S_OK;
    }
    // Names and values come from the form and cannot be set by a reader.
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    // The start of every question about a child: the answer emptied, the child found.
    HRESULT Begin(const VARIANT& child, BSTR* answer, Win32Control*& control) const
    {
        if (!answer)
            return E_POINTER;
        *answer = nullptr;
        return Resolve(child, control);
    }
    HRESULT Begin(const VARIANT& child, VARIANT* answer, Win32Control*& control) const
    {
        if (!answer)
            return E_POINTER;
        // Initialises without freeing, since an output VARIANT may arrive holding garbage. It also
        // leaves VT_EMPTY behind for every early return.
        VariantInit(answer);
        return Resolve(child, control);
    }
    // The control a child id names: null for the form itself.
    HRESULT Resolve(const VARIANT& child, Win32Control*& control) const
    {
        // Cleared first, so a failed lookup never leaves an old pointer with the caller.
        control = nullptr;
        // Has to come before the child list is read, as that list belongs to the form.
        if (!form_)
            return RPC_E_DISCONNECTED;
        // Only plain integer ids are understood, because no child is an object of its own.
        if (child.vt != VT_I4)
            return E_INVALIDARG;
        if (child.lVal == CHILDID_SELF)
            return S_OK;
        const auto& children = form_->AccessibleChildren();
        if (child.lVal < 1 || static_cast<size_t>(child.lVal) > children.size())
            return E_INVALIDARG;
        // Ids start at 1 because 0 is the form, so id 1 is the first entry. The pointer is
        // borrowed from the form.
        control = children[static_cast<size_t>(child.lVal - 1)];
        return S_OK;
    }
    // Uses the same lookup as MakeAccessible, so the role reported agrees with the one that put
    // the control in the list.
    static AccessibleControl Info(const Win32Control& c) { return AccessibleControlFor(c.name, c.cls); }

    // Borrowed, not owned; null once the form has let go.
    TMainForm* form_;
    // Starts at one for the form's own reference, given back in ReleaseAccessible.
    LONG refs_ = 1;
};
} // namespace

// Lists the controls that have a role and numbers them from 1. If the second of three controls has
// none, the first gets id 1 and the third id 2. A repeated call renumbers the list but keeps the
// existing object, so pointers held by readers remain valid.
void TMainForm::MakeAccessible()
{
    accessibleChildren_.clear();
    for (const auto& c : controls_)
        if (AccessibleControlFor(c->name, c->cls).role != AccessibleRole::None) {
            // A bare pointer into controls_, so the list has to be rebuilt whenever those controls
            // are replaced.
            accessibleChildren_.push_back(c.get());
            c->accessibleChild = static_cast<LONG>(accessibleChildren_.size());
        }
    if (lblStatus)
        lblStatus->live = true;
    if (!accessible_)
        accessible_ = new FormAccessible(*this);
}

LRESULT TMainForm::AnswerGetObject(WPARAM w, LPARAM l)
{
    // OBJID_CLIENT is a negative 32-bit number, and the message parameter is 64 bits wide on
    // 64-bit Windows. Cutting it to 32 bits makes the comparison hold whether the upper half was
    // filled with zeros or with the sign.
    if (accessible_ && static_cast<LONG>(static_cast<DWORD>(l)) == OBJID_CLIENT)
        return LresultFromObject(__uuidof(IAccessible), w, accessible_);
    // Requests for other objects, or those arriving while no accessible object exists, get the
    // system's standard answer.
    return DefWindowProcW(window_, WM_GETOBJECT, w, l);
}

// Has to run while the form still exists, because afterwards a reader's calls would follow form_
// into freed memory. A second call does nothing.
void TMainForm::ReleaseAccessible()
{
    if (!accessible_)
        return;
    // A reader may still hold the object: from now on it answers that the form is gone.
    static_cast<FormAccessible*>(accessible_)->Disconnect();
    // Comes after Disconnect because this may be the last reference and delete the object.
    accessible_->Release();
    accessible_ = nullptr;
}
