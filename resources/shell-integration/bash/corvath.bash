# Corvath shell integration for bash.
#
# The terminal starts bash in posix mode with ENV pointing here, the only way to run a file before
# the user's own start-up without changing it. This file first undoes that: posix mode off, ENV,
# HISTFILE and the start-up files exactly as bash would have had them (CORVATH_BASH_INJECT holds
# the --norc/--noprofile flags of the original command line, CORVATH_BASH_RCFILE its --rcfile).
# Then it reports to the terminal: OSC 133 marks around prompts and commands (with the exit
# status), OSC 7 with the working directory and, per CORVATH_SHELL_FEATURES, the title (OSC 2) and
# a bar cursor at the prompt.
#
# Nothing here evaluates an environment value or command text; text sent to the terminal loses
# its control characters first.

if [[ -n "${CORVATH_BASH_INJECT-}" && -z "${__corvath_loaded-}" ]]; then
  builtin declare -g __corvath_inject="$CORVATH_BASH_INJECT"
  builtin unset ENV CORVATH_BASH_INJECT
  if [[ -n "${CORVATH_BASH_ENV+x}" ]]; then
    builtin export ENV="$CORVATH_BASH_ENV"
    builtin unset CORVATH_BASH_ENV
  fi
  builtin set +o posix
  if [[ -n "${CORVATH_BASH_UNEXPORT_HISTFILE-}" ]]; then
    builtin export -n HISTFILE
    builtin unset CORVATH_BASH_UNEXPORT_HISTFILE
  fi

  # The start-up files bash reads itself when not in posix mode.
  if builtin shopt -q login_shell; then
    if [[ " $__corvath_inject " != *" --noprofile "* ]]; then
      [[ -r /etc/profile ]] && builtin source /etc/profile
      for __corvath_rc in "$HOME/.bash_profile" "$HOME/.bash_login" "$HOME/.profile"; do
        if [[ -r "$__corvath_rc" ]]; then
          builtin source "$__corvath_rc"
          break
        fi
      done
    fi
  elif [[ " $__corvath_inject " != *" --norc "* ]]; then
    if [[ -n "${CORVATH_BASH_RCFILE-}" ]]; then
      __corvath_rc="$CORVATH_BASH_RCFILE"
      # A path written with ~ in the terminal's configuration: bash would have expanded it.
      [[ "$__corvath_rc" == "~/"* ]] && __corvath_rc="$HOME/${__corvath_rc:2}"
      [[ -r "$__corvath_rc" ]] && builtin source "$__corvath_rc"
    else
      [[ -r /etc/bash.bashrc ]] && builtin source /etc/bash.bashrc
      [[ -r "$HOME/.bashrc" ]] && builtin source "$HOME/.bashrc"
    fi
  fi
  builtin unset CORVATH_BASH_RCFILE __corvath_rc __corvath_inject
fi

if [[ $- == *i* && -z "${__corvath_loaded-}" ]]; then
  builtin declare -g __corvath_loaded=1
  builtin declare -g __corvath_ran=0 __corvath_unset=

  # The text without C0, DEL and C1 characters, into __corvath_clean.
  __corvath_clean_text() {
    builtin local LC_ALL=C.UTF-8
    __corvath_clean="${1//[[:cntrl:]]/}"
  }

  # The working directory as a file URL, every byte outside the unreserved set percent-encoded.
  __corvath_report_cwd() {
    builtin local LC_ALL=C dir="$PWD" out= c i
    for ((i = 0; i < ${#dir}; i++)); do
      c="${dir:i:1}"
      case "$c" in
        [A-Za-z0-9/._~-]) out+="$c" ;;
        *) builtin printf -v c '%%%02X' "'$c"; out+="$c" ;;
      esac
    done
    __corvath_clean_text "${HOSTNAME-}"
    builtin printf '\e]7;file://%s%s\a' "${__corvath_clean//[^A-Za-z0-9.-]/}" "$out"
  }

  __corvath_title() {
    __corvath_clean_text "$1"
    builtin printf '\e]2;%s\a' "$__corvath_clean"
  }

  __corvath_precmd() {
    builtin local status=$?
    if [[ "$__corvath_ran" == 1 ]]; then
      builtin printf '\e]133;D;%s\a' "$status"
      __corvath_ran=0
    fi
    __corvath_report_cwd
    case ",${CORVATH_SHELL_FEATURES-}," in
      *,title,*)
        builtin local dir="$PWD"
        [[ "$dir" == "$HOME" ]] && dir="~"
        [[ "$dir" == "$HOME/"* ]] && dir="~/${dir#"$HOME/"}"
        __corvath_title "$dir"
        ;;
    esac
    case ",${CORVATH_SHELL_FEATURES-}," in
      *,cursor:blink,*) builtin printf '\e[5 q' ;;
      *,cursor:steady,*) builtin printf '\e[6 q' ;;
    esac
    # Marks around the prompt; put back whenever the prompt was replaced.
    if [[ "$PS1" != *'\e]133;A\a'* ]]; then
      PS1='\[\e]133;A\a\]'"$PS1"'\[\e]133;B\a\]'
    fi
    return $status
  }

  # Before a command runs: the command-start mark (PS0 is expanded in this shell, so the
  # arithmetic inside the empty expansion records that a command ran).
  __corvath_preexec_text() {
    case ",${CORVATH_SHELL_FEATURES-}," in
      *,cursor:*) builtin printf '\e[0 q' ;;
    esac
    case ",${CORVATH_SHELL_FEATURES-}," in
      *,title,*)
        builtin local line
        line="$(HISTTIMEFORMAT= builtin history 1)"
        [[ "$line" =~ ^[[:space:]]*[0-9]+[*[:space:]]+(.*)$ ]] && __corvath_title "${BASH_REMATCH[1]}"
        ;;
    esac
  }
  PS0='${__corvath_unset:$((__corvath_ran=1)):0}$(__corvath_preexec_text)\e]133;C\a'"${PS0-}"

  if [[ "$(builtin declare -p PROMPT_COMMAND 2>/dev/null)" == "declare -a"* ]]; then
    PROMPT_COMMAND=(__corvath_precmd "${PROMPT_COMMAND[@]}")
  elif [[ -n "${PROMPT_COMMAND-}" ]]; then
    PROMPT_COMMAND="__corvath_precmd"$'\n'"$PROMPT_COMMAND"
  else
    PROMPT_COMMAND=__corvath_precmd
  fi
fi
