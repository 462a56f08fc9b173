# Sourced by the dialog checks: start_virtual_display starts Xvfb on a display of its own unless
# DISPLAY names one, and exports DISPLAY. It needs `work` (a folder of the caller's), `fail`,
# and `xvfb_pid` (set here, for the caller's cleanup to end the server).
start_virtual_display() {
    [[ -n ${DISPLAY:-} ]] && return 0
    exec 3<> "$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        [[ -s $work/display ]] && break
        sleep 0.1
    done
    [[ -s $work/display ]] || fail "Xvfb did not start"
    export DISPLAY=":$(head -n1 "$work/display")"
}
