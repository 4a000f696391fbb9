# Corvath shell integration for fish. The terminal puts our data directory in front of
# XDG_DATA_DIRS, so fish reads this file with its vendor configuration. It takes that entry out
# again, so that nothing started from the shell sees it, and, in an interactive shell, reports to
# the terminal: OSC 133 marks around prompts and commands (with the exit status), OSC 7 with the
# working directory and, per CORVATH_SHELL_FEATURES, the title (OSC 2) and a bar cursor at the
# prompt. Nothing here evaluates an environment value or command text; text sent to the terminal
# loses its control characters first.

if set -q CORVATH_SHELL_INTEGRATION_XDG_DIR
    if set -q XDG_DATA_DIRS
        set -l dirs (string split : -- $XDG_DATA_DIRS)
        set -l index (contains -i -- $CORVATH_SHELL_INTEGRATION_XDG_DIR $dirs)
        and set -e dirs[$index]
        if test (count $dirs) -eq 0
            set -e XDG_DATA_DIRS
        else
            set -gx XDG_DATA_DIRS (string join : -- $dirs)
        end
    end
    set -e CORVATH_SHELL_INTEGRATION_XDG_DIR
end

status is-interactive; or exit 0
set -q __corvath_loaded; and exit 0
set -g __corvath_loaded 1

function __corvath_clean
    string replace -ra '[\x00-\x1f\x7f\x{80}-\x{9f}]' '' -- $argv[1]
end

function __corvath_report_cwd
    set -l out
    for byte in (printf '%s' $PWD | od -An -v -tx1 | string split -n ' ')
        set -l c (printf "\\x$byte")
        if string match -qr '^[A-Za-z0-9/._~-]$' -- $c
            set -a out $c
        else
            set -a out %(string upper -- $byte)
        end
    end
    set -l host (string replace -ra '[^A-Za-z0-9.-]' '' -- $hostname)
    printf '\e]7;file://%s%s\a' $host (string join '' -- $out)
end

function __corvath_features_has
    contains -- $argv[1] (string split , -- "$CORVATH_SHELL_FEATURES")
end

function __corvath_title
    printf '\e]2;%s\a' (__corvath_clean $argv[1])
end

function __corvath_prompt_start --on-event fish_prompt
    __corvath_report_cwd
    __corvath_features_has title; and __corvath_title (prompt_pwd)
    if __corvath_features_has cursor:blink
        printf '\e[5 q'
    else if __corvath_features_has cursor:steady
        printf '\e[6 q'
    end
    printf '\e]133;A\a'
    # The end-of-prompt mark after the prompt, put back whenever the prompt was replaced.
    if not functions -q __corvath_user_prompt; or not string match -q '*__corvath_prompt_end*' -- (functions fish_prompt)
        functions -e __corvath_user_prompt
        functions -q fish_prompt; and functions -c fish_prompt __corvath_user_prompt
        function fish_prompt
            functions -q __corvath_user_prompt; and __corvath_user_prompt
            __corvath_prompt_end
        end
    end
end

function __corvath_prompt_end
    printf '\e]133;B\a'
end

function __corvath_postexec --on-event fish_postexec
    printf '\e]133;D;%s\a' $status
end

function __corvath_preexec --on-event fish_preexec
    string match -q 'cursor:*' -- (string split , -- "$CORVATH_SHELL_FEATURES"); and printf '\e[0 q'
    __corvath_features_has title; and __corvath_title $argv[1]
    printf '\e]133;C\a'
end
